// Every engine test works in a fresh data folder that is the engine's only
// data root.
#pragma once

#include <QDir>
#include <QString>

#include "btr_test_util.h"
#include "platform/btrieve/btrieve.h"
#include "support/fixture.h"

namespace dz::btr::test {

class BtrieveTest : public dz::test::DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        ResetBtrieveState();
        data_ = path(QStringLiteral("data"));
        QDir().mkpath(data_);
        SetDataRoot(data_);
    }
    void TearDown() override {
        ResetBtrieveState();
        DozerorTest::TearDown();
    }
    QString data(const QString& name) const { return data_ + QLatin1Char('/') + name; }

    QString data_;
};

// The artists file: 300 bytes; key 0 code (1-5, unique), key 1 group (6-15,
// duplicates), key 2 name (16-35, duplicates, case-insensitive), key 3 flag
// (46) then name, duplicates, case kept.
inline std::string ArtistSpec() {
    return SpecBlock(300, 1024, 4,
                     {{1, 5, 2}, {6, 10, 3}, {16, 20, 1027}, {46, 1, 19}, {16, 20, 3}});
}
constexpr int kArtistLength = 300;

inline void SetArtist(File& f, const QString& code, const QString& group, const QString& name,
                      char flag) {
    std::fill(f.record.begin(), f.record.end(), uint8_t(' '));
    f.Put(0, Field(code, 5));
    f.Put(5, Field(group, 10));
    f.Put(15, Field(name, 20));
    f.Put(45, std::string(1, flag));
}

}  // namespace dz::btr::test
