/*
 * Keeps a locked list of status callbacks with their contexts, each entry holding a reference.
 * Notify works on a copy of the list, so callbacks run without the lock held.
 */
#include "SinkBase.h"

namespace zelvo::wmv {

HRESULT TCallbackList::Advise(IWMStatusCallback* Callback, void* Context) {
  if (Callback == nullptr) return E_POINTER;
  Callback->AddRef();
  std::lock_guard lock(FLock);
  FEntries.push_back({TComPtr<IWMStatusCallback>::Attach(Callback), Context});
  return S_OK;
}

HRESULT TCallbackList::Unadvise(IWMStatusCallback* Callback, void* Context) {
  // Declared before the lock guard, so it is destroyed after the lock is released; the removed
  // callback's reference is therefore dropped outside the lock.
  std::vector<TEntry> removed;  // released outside the lock
  std::lock_guard lock(FLock);
  // Only the first entry that matches both the callback and the context is removed.
  for (auto it = FEntries.begin(); it != FEntries.end(); ++it) {
    if (it->Callback.Get() == Callback && it->Context == Context) {
      removed.push_back(std::move(*it));
      FEntries.erase(it);
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

void TCallbackList::Notify(WMT_STATUS Status, HRESULT Result) {
  std::vector<TEntry> entries;
  {
    std::lock_guard lock(FLock);
    entries = FEntries;
  }
  // Called without the lock: a callback may Unadvise.
  for (const TEntry& e : entries) e.Callback->OnStatus(Status, Result, WMT_TYPE_DWORD, nullptr, e.Context);
}

void TCallbackList::Clear() {
  // Likewise declared before the lock, so the cleared references are released unlocked.
  std::vector<TEntry> entries;
  std::lock_guard lock(FLock);
  entries.swap(FEntries);
}

}  // namespace zelvo::wmv
