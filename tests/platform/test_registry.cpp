#include "platform/winapi/registry.h"
#include "support/fixture.h"

namespace dz::test {
namespace {

using RegistryTest = DozerorTest;
const QString kLook = QStringLiteral("Software\\Veltrane\\Vididav\\Look");

TEST_F(RegistryTest, ValuesKeepTheirKindAndLiveInTheRegistryFile) {
    using namespace reg;
    ASSERT_EQ(
        SetValue(HKEY_CURRENT_USER, kLook, QStringLiteral("Style"), REG_SZ, QStringLiteral("15")),
        ERROR_SUCCESS);
    ASSERT_EQ(SetValue(HKEY_CURRENT_USER, kLook, QStringLiteral("Nombre"), REG_DWORD,
                       QStringLiteral("20")),
              ERROR_SUCCESS);
    ASSERT_EQ(
        SetValue(HKEY_CURRENT_USER, kLook, QStringLiteral("Neg"), REG_DWORD, QStringLiteral("-3")),
        ERROR_SUCCESS);
    ASSERT_EQ(SetValue(HKEY_CURRENT_USER, kLook, QStringLiteral("Chemin"), REG_EXPAND_SZ,
                       QStringLiteral("%HOME%\\x")),
              ERROR_SUCCESS);
    ASSERT_EQ(SetValue(HKEY_CURRENT_USER, kLook, QStringLiteral("Texte"), REG_SZ,
                       QStringLiteral("dword:1")),
              ERROR_SUCCESS);
    ASSERT_EQ(SetValue(HKEY_CURRENT_USER, kLook, QStringLiteral("Blancs"), REG_SZ, QStringLiteral("  ")),
              ERROR_SUCCESS);
    ASSERT_EQ(SetValue(HKEY_CURRENT_USER, kLook, QStringLiteral("Guillemets"), REG_SZ, QStringLiteral("\"a\" ")),
              ERROR_SUCCESS);

    const struct {
        const char* name;
        qint32 kind;
        const char* data;
    } cases[] = {{"Style", REG_SZ, "15"},
                 {"style", REG_SZ, "15"},
                 {"Nombre", REG_DWORD, "20"},
                 {"Neg", REG_DWORD, "-3"},
                 {"Chemin", REG_EXPAND_SZ, "%HOME%\\x"},
                 {"Texte", REG_SZ, "dword:1"},
                 {"Blancs", REG_SZ, "  "},
                 {"Guillemets", REG_SZ, "\"a\" "}};
    for (const auto& c : cases) {
        qint32 kind = 0;
        QString data;
        EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, kLook, QString::fromUtf8(c.name), kind, data),
                  ERROR_SUCCESS);
        EXPECT_EQ(kind, c.kind) << c.name;
        EXPECT_EQ(data, QString::fromUtf8(c.data)) << c.name;
    }
    // The other root is another key.
    qint32 kind = 0;
    QString data;
    EXPECT_EQ(QueryValue(HKEY_LOCAL_MACHINE, kLook, QStringLiteral("Style"), kind, data),
              ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(readFile(QStringLiteral("Settings/Registry.ini"))
                    .contains("[HKEY_CURRENT_USER\\Software\\Veltrane\\Vididav\\Look]\r\n"));
}

TEST_F(RegistryTest, CreatingAKeyLeavesAnEmptySectionAndUnknownRootsAreRefused) {
    using namespace reg;
    EXPECT_EQ(CreateKey(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Veltrane\\Vididav\\User")),
              ERROR_SUCCESS);
    EXPECT_TRUE(readFile(QStringLiteral("Settings/Registry.ini"))
                    .contains("[HKEY_LOCAL_MACHINE\\Software\\Veltrane\\Vididav\\User]"));
    qint32 kind = 0;
    QString data = QStringLiteral("stale");
    EXPECT_EQ(QueryValue(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Veltrane\\Vididav\\User"),
                         QStringLiteral("SX_User"), kind, data),
              ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(data.isEmpty());
    EXPECT_EQ(CreateKey(0x12345678u, QStringLiteral("x")), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, ASettingsPathThatIsAFileRefusesAccess) {
    writeFile(QStringLiteral("Settings"), "not a folder");
    EXPECT_EQ(reg::SetValue(reg::HKEY_CURRENT_USER, kLook, QStringLiteral("Style"), reg::REG_SZ,
                            QStringLiteral("1")),
              reg::ERROR_ACCESS_DENIED);
}

}  // namespace
}  // namespace dz::test
