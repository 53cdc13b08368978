// The fakes are header-only; this file gives the library a translation unit.
#include "platform/fake/FakePlatform.h"
