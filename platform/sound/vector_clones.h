// The mixer's inner loops are built for wider vectors as well, chosen by
// the loader when the program starts. ThreadSanitizer's runtime is not ready that early, so a
// build under it has the plain loops only.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define SOUND_VECTOR_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SOUND_VECTOR_CLONES
#endif
#endif
#ifndef SOUND_VECTOR_CLONES
#define SOUND_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
