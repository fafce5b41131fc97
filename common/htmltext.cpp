// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/htmltext.h"

#include <utility>

#include <QLatin1StringView>
#include <QStringView>

namespace {

// Writes converted text with the line ends already normalised, so a page is handled in one
// pass whatever its length: every CR is dropped, every LF becomes CR LF, and the blanks that
// follow a line break are skipped.
class NormalisedWriter
{
public:
    explicit NormalisedWriter(qsizetype expected)
    {
        m_out.resize(qBound<qsizetype>(16, expected, kCapacity));
    }

    /// True once the bound is reached: nothing more is taken.
    bool full() const { return m_full; }

    void append(QStringView part)
    {
        while (!part.isEmpty() && !m_full) {
            const qsizetype room = kMaxConvertedLength - m_size;
            if (room <= 0) {
                m_full = true;
                break;
            }
            // A character writes at most two, so this many fit whatever they are.
            const qsizetype n = qMin(part.size(), qMax<qsizetype>(1, room / 2));
            write(part.first(n));
            part = part.sliced(n);
        }
    }

    QString take()
    {
        if (m_size > kMaxConvertedLength) {
            m_size = kMaxConvertedLength;
            m_full = true;
        }
        // A cut never leaves half a line end.
        if (m_full && m_size > 0 && m_out.at(m_size - 1) == u'\r')
            --m_size;
        // The blanks at the very end go only once the text has a line break.
        if (m_hadBreak) {
            while (m_size > 0 && m_out.at(m_size - 1) == u' ')
                --m_size;
        }
        m_out.truncate(m_size);
        return std::move(m_out);
    }

private:
    void write(QStringView part)
    {
        // An LF doubles into CR LF, so this is the most a part can grow.
        reserve(2 * part.size());
        QChar *dst = m_out.data() + m_size;
        bool afterBreak = m_afterBreak;
        for (const QChar c : part) {
            const char16_t u = c.unicode();
            if (u > u' ') {
                afterBreak = false;
                *dst++ = c;
            } else if (u == u'\n') {
                *dst++ = u'\r';
                *dst++ = u'\n';
                afterBreak = true;
                m_hadBreak = true;
            } else if (u == u'\r' || (u == u' ' && afterBreak)) {
                continue;
            } else {
                afterBreak = false;
                *dst++ = c;
            }
        }
        m_afterBreak = afterBreak;
        m_size = dst - m_out.constData();
    }

    // One past the bound, for the LF of a CR LF written at its last place.
    static constexpr qsizetype kCapacity = kMaxConvertedLength + 1;

    void reserve(qsizetype extra)
    {
        if (m_size + extra <= m_out.size())
            return;
        m_out.resize(qMin(qMax(m_size + extra, 2 * m_out.size()), kCapacity));
    }

    QString m_out;
    qsizetype m_size = 0;
    bool m_afterBreak = false;
    bool m_hadBreak = false;
    bool m_full = false;
};

// Tag names are matched after upper-casing; no character outside ASCII upper-cases to one of
// the letters these names use, so an ASCII comparison gives the same answer.
bool tagNameIs(QStringView tag, QLatin1StringView name)
{
    const qsizetype n = name.size();
    if (tag.size() < n || (tag.size() > n && tag.at(n) != u' '))
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        char16_t c = tag.at(i).unicode();
        if (c >= u'a' && c <= u'z')
            c -= u'a' - u'A';
        if (c != char16_t(name.at(i).unicode()))
            return false;
    }
    return true;
}

QStringView replacementFor(QStringView tag)
{
    static const QString paragraph = QStringLiteral("\r\n\r\n");
    static const QString lineBreak = QStringLiteral("\r\n");
    static const QString rule = lineBreak + QString(50, u'-') + lineBreak;
    static const QLatin1StringView paragraphTags[] = {
        QLatin1StringView("P"),   QLatin1StringView("/H1"), QLatin1StringView("/H2"),
        QLatin1StringView("/H3"), QLatin1StringView("/H4"), QLatin1StringView("/H5"),
        QLatin1StringView("DL"),
    };
    for (const QLatin1StringView name : paragraphTags) {
        if (tagNameIs(tag, name))
            return paragraph;
    }
    if (tagNameIs(tag, QLatin1StringView("BR")))
        return lineBreak;
    if (tagNameIs(tag, QLatin1StringView("HR")))
        return rule;
    return {};
}

}  // namespace

QString HtmlToText(const QString &text)
{
    NormalisedWriter out(text.size());
    qsizetype pos = 0;
    while (!out.full()) {
        const qsizetype open = text.indexOf(u'<', pos);
        if (open < 0)
            break;  // the text after the last tag is dropped
        out.append(QStringView(text).sliced(pos, open - pos));
        const qsizetype close = text.indexOf(u'>', open + 1);
        if (close < 0)
            break;  // an unclosed tag cuts the text
        out.append(replacementFor(QStringView(text).sliced(open + 1, close - open - 1)));
        pos = close + 1;
    }
    QString result = out.take();
    return result.isEmpty() ? text : result;
}

QString EnsureCrLf(const QString &text)
{
    if (text.endsWith(u"\r\n"))
        return text;
    if (text.endsWith(u'\n'))
        return text.chopped(1) + QLatin1StringView("\r\n");
    if (text.endsWith(u'\r'))
        return text + u'\n';
    return text + QLatin1StringView("\r\n");
}

QString GetField(const QString &text, const QString &delimiter, int n)
{
    // Every text holds the empty delimiter at its start, so each field is empty.
    if (delimiter.isEmpty())
        return QString();
    QStringView rest(text);
    for (int i = 1; i < n; ++i) {
        const qsizetype at = rest.indexOf(delimiter);
        if (at < 0)
            return QString();
        // One character is dropped at each delimiter found, even for a longer delimiter.
        rest = rest.sliced(at + 1);
    }
    const qsizetype at = rest.indexOf(delimiter);
    return (at < 0 ? rest : rest.first(at)).toString();
}
