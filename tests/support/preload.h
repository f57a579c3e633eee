// A library preloaded into a program a test starts (libfaketime, say).
//
// A sanitizer build's program refuses to start unless the sanitizer's own
// runtime comes first in LD_PRELOAD: a test that set LD_PRELOAD to its
// library alone would fail there at once, with no finding, and hide the
// real ones. Every test that preloads goes through Precharger, which puts
// the runtime this test process runs under (the program is built with the
// same flags) in front; the suite's source check refuses LD_PRELOAD
// anywhere else in the tests.
#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace dz::test {

// The sanitizer runtime loaded in this process as a shared library (gcc's
// libasan), or an empty text when there is none (a plain build, or a
// runtime linked in statically, which asks nothing of the preload list).
QString RuntimeSanitizer();

// Sets LD_PRELOAD in `env` to the sanitizer runtime, if any, then
// `bibliotheque`; under the sanitizer, also keeps its allocator off the clock.
void Precharger(QProcessEnvironment& env, const QString& bibliotheque);

}  // namespace dz::test
