#include "platform/richtext/rtf_writer.h"

#include "platform/cp1252/cp1252.h"

namespace dz::richtext {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void Octet(QByteArray& out, unsigned char b) {
    out.append("\\'");
    out.append(kHex[b >> 4]);
    out.append(kHex[b & 0x0F]);
}

// The byte of a character in the document's code page, when a reader of that
// code page gives back this very character (the page's five undefined bytes
// would not).
bool OctetCp1252(QChar c, unsigned char& b) {
    const auto o = cp1252::EncodeChar(c);
    if (!o) return false;
    if (*o >= 0x80 && *o <= 0x9F && cp1252::DecodeByte(*o).unicode() < 0xA0) return false;
    b = *o;
    return true;
}

}  // namespace

QByteArray DocumentRTF(const QString& TextePlain) {
    QByteArray out;
    out.reserve(TextePlain.size() + 160);
    out.append("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n");
    out.append("\\pard\\plain\\f0\\fs28 ");
    for (qsizetype i = 0; i < TextePlain.size(); ++i) {
        const QChar c = TextePlain[i];
        const char16_t u = c.unicode();
        switch (u) {
            case u'\\':
                out.append("\\\\");
                continue;
            case u'{':
                out.append("\\{");
                continue;
            case u'}':
                out.append("\\}");
                continue;
            case u'\r':
                if (i + 1 < TextePlain.size() && TextePlain[i + 1] == QLatin1Char('\n')) ++i;
                out.append("\\par\r\n");
                continue;
            case u'\n':
                out.append("\\par\r\n");
                continue;
            case u'\t':
                out.append("\\tab ");
                continue;
            case 0:
                continue;
            default:
                break;
        }
        if (u < 0x20) {
            Octet(out, static_cast<unsigned char>(u));
        } else if (u < 0x7F) {
            out.append(char(u));
        } else if (unsigned char b = 0; OctetCp1252(c, b)) {
            Octet(out, b);
        } else {
            // Signed 16 bits, as the format wants; a character beyond the
            // first plane comes as its two surrogates.
            out.append("\\u");
            out.append(QByteArray::number(u > 0x7FFF ? int(u) - 0x10000 : int(u)));
            out.append('?');
        }
    }
    out.append("\\par\r\n}");
    return out;
}

}  // namespace dz::richtext
