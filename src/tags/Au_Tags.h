#pragma once
// The tag sets: the base TAuTags and the families that register their keys.
#include "APEv2Tags.h"
#include "AnsiCodePage.h"
#include "AuTags.h"
#include "CommonTags.h"
#include "Id3v1Tags.h"
#include "Id3v2Tags.h"
#include "TagValue.h"
#include "VorbisTags.h"
