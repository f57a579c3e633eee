// The registry stand-in: <application folder>/Settings/Registry.ini, one
// section per root and key path ("HKEY_CURRENT_USER\Software\...").
#pragma once

#include <QString>

namespace dz::reg {

constexpr quint32 HKEY_CLASSES_ROOT = 0x80000000u;
constexpr quint32 HKEY_CURRENT_USER = 0x80000001u;
constexpr quint32 HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr quint32 HKEY_USERS = 0x80000003u;

constexpr qint32 REG_SZ = 1;
constexpr qint32 REG_EXPAND_SZ = 2;
constexpr qint32 REG_DWORD = 4;

// System result codes the registry functions give back.
constexpr qint32 ERROR_SUCCESS = 0;
constexpr qint32 ERROR_FILE_NOT_FOUND = 2;
constexpr qint32 ERROR_ACCESS_DENIED = 5;
constexpr qint32 ERROR_INVALID_HANDLE = 6;

QString RegistryFilePath();

// RegCreateKey: opens the key, creating it when missing.
qint32 CreateKey(quint32 root, const QString& keyPath);

// RegOpenKeyEx without creating: whether the key is there.
bool KeyExists(quint32 root, const QString& keyPath);

// RegQueryValueEx: the value's kind and data (a number as its decimal text).
// ERROR_FILE_NOT_FOUND when the value does not exist.
qint32 QueryValue(quint32 root, const QString& keyPath, const QString& name, qint32& kind,
                  QString& data);

// RegSetValueEx for a text (kinds 1, 2) or a number (kind 4, from its text).
qint32 SetValue(quint32 root, const QString& keyPath, const QString& name, qint32 kind,
                const QString& data);

}  // namespace dz::reg
