// Defines MORVANTIS_ADDRESS_CHECKS when the build runs under AddressSanitizer: code that pools its
// own blocks hands each to malloc then, so that every use is checked.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define MORVANTIS_ADDRESS_CHECKS
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVANTIS_ADDRESS_CHECKS
#endif
#endif
