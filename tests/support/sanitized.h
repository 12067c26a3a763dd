// SPDX-License-Identifier: MIT
#pragma once
// Whether this test program is built with AddressSanitizer or
// ThreadSanitizer. A test that repeats one case over many inputs for
// confidence in a result (a painter's agreement with its reference, a long
// run of design changes) repeats it fewer times there: the sanitizers check
// memory and threads, which a few inputs exercise as well as many, and the
// Release run keeps the full count.

namespace orielux::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace orielux::test
