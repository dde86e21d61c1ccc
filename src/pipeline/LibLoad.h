#pragma once
#include <mutex>

namespace zelvo {

// The process-wide lock of the codec-library loaders: held while a library is loaded and
// its entry points resolved, so two components never load one library at the same time.
// The pipeline itself never takes it.
std::recursive_mutex& LibLoadCS();

}  // namespace zelvo
