// What the processor offers beyond the x86-64 baseline (SSE2), for the image readers' row loops.
//
// Each question is put to the processor (cpuid) once and the answer kept; safe from any thread
// (two threads asking first both get the same answer). False on other processors.
#pragma once

namespace neckties {

bool cpu_has_ssse3();
bool cpu_has_sse41();

}  // namespace neckties
