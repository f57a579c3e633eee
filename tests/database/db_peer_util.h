// Records shared by the process tests and their second program: every byte of
// a task image follows from its code, so a torn or mixed record shows.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace dz::test {

inline constexpr int kLongueurTachePair = 900;

inline QByteArray ImageTache(const QString& code8) {
    QByteArray r(kLongueurTachePair, ' ');
    const QByteArray code = code8.toLatin1().leftJustified(8, ' ', true);
    r.replace(0, 8, code);
    uint32_t x = 2166136261u;
    for (char c : code) x = (x ^ uint8_t(c)) * 16777619u;
    r.replace(8, 40, QByteArray("GROUP") + QByteArray::number(x % 7).leftJustified(35));
    for (int i = 48; i < r.size(); ++i) {
        x = x * 1103515245u + 12345u;
        r[i] = char('A' + (x >> 16) % 26);
    }
    return r;
}

inline bool ImageIntacte(const QByteArray& r) {
    return r.size() >= kLongueurTachePair &&
           r.left(kLongueurTachePair) == ImageTache(QString::fromLatin1(r.left(8)));
}

inline QString CodeTache(char prefixe, int n) {
    return QLatin1Char(prefixe) + QStringLiteral("%1").arg(n, 7, 10, QLatin1Char('0'));
}

}  // namespace dz::test
