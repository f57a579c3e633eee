#include <QStringList>
#include <optional>

#include "core/cut_runs.h"
#include "support/fixture.h"

namespace dz::test {
namespace {

using CutRunsTest = DozerorTest;

// Each run under way records its cut once, the innermost first, with the
// reason of the end; a run that left its wait records nothing.
TEST_F(CutRunsTest, EachRunUnderWayRecordsItsCutOnceInnermostFirst) {
    QStringList dit;
    SiFinImmediate telechargement([&](const QString& r) { dit << QStringLiteral("DL ") + r; });
    std::optional<SiFinImmediate> fini;
    fini.emplace([&](const QString& r) { dit << QStringLiteral("done ") + r; });
    fini.reset();
    SiFinImmediate envoi([&](const QString& r) {
        dit << QStringLiteral("UL ") + r;
        throw 1;  // a failing recorder does not keep the others from theirs
    });
    EnregistrerRunsCoupes(QStringLiteral("lost"));
    EXPECT_EQ(dit, (QStringList{QStringLiteral("UL lost"), QStringLiteral("DL lost")}));
    EnregistrerRunsCoupes(QStringLiteral("again"));
    EXPECT_EQ(dit.size(), 2) << "a cut is recorded once";
}

}  // namespace
}  // namespace dz::test
