#pragma once

#include "zvcore/model/base.h"

#include <QList>
#include <QString>

#include <array>
#include <cstddef>

namespace ZVModel {

// One catalogue entry, or one installed program found by a scan.
//
// A catalogue holds tens of thousands of entries: the thirteen texts lie one
// after another as UTF-8 in a record (a mask of the texts that are set, then
// each set text as its length and its bytes), in a block that many entries
// can share (the entries of one list read in bulk lie in one). An entry then
// costs no allocation for its texts and no more than its record for where
// they lie. Setting a text gives the entry a block of its own. The getters
// decode their part; every string reads back exactly as it was set (a lone
// surrogate is kept in the three-byte form UTF-8 would give it).
class Software : public Base
{
    Q_OBJECT
public:
    // The texts, in the order they lie in the record.
    enum Text : int {
        Name,
        Version,
        OldVersion,
        ProductCode,
        Publisher,
        UninstallString,
        InstallDate,
        Icon,
        FileUrl,
        Description,
        Website,
        Feature,
        UpdateDate,
        TextCount
    };
    // Where each text ends, in bytes from the entry's first text.
    using TextEnds = std::array<int, TextCount>;
    // Every text, by its Text index.
    using TextValues = std::array<QString, TextCount>;
    // One text's bytes as a bulk reader found them; set false for a null text.
    struct TextBytes
    {
        const char* data = nullptr;
        int size = 0;
        bool set = false;
    };
    using TextParts = std::array<TextBytes, TextCount>;

    explicit Software(QObject* parent = nullptr);
    ~Software() override;

    Software* clone(QObject* parent = nullptr) const override;

    // Entries are cut from slabs of their own (see software.cpp).
    static void* operator new(std::size_t size);
    static void operator delete(void* entry, std::size_t size);

    // Copies every field of other into this entry (not the parent). Texts
    // that lie in a block shared by a list are copied into one of this
    // entry's own, so that the list's block can go.
    void assign(const Software& other);
    // Moves the texts into a block of the entry's own, when they lie in a
    // larger one.
    void compactTexts();

    // Read and written directly by the programs.
    int id = 0;
    int categoryId = 0;
    qint64 size = 0;       // package size in bytes
    int estimatedSize = 0; // installed size in kilobytes

private:
    // Here, where it fills the room the next field's alignment leaves.
    int m_base = 0; // where the entry's record starts in the block

public:

    QString name() const { return text(Name); }
    QString version() const { return text(Version); }
    QString oldVersion() const { return text(OldVersion); }
    QString productCode() const { return text(ProductCode); }
    QString publisher() const { return text(Publisher); }
    QString uninstallString() const { return text(UninstallString); }
    QString installDate() const { return text(InstallDate); }
    QString icon() const { return text(Icon); }
    QString fileUrl() const { return text(FileUrl); }
    QString description() const { return text(Description); }
    QString website() const { return text(Website); }
    QString feature() const { return text(Feature); }
    QString updateDate() const { return text(UpdateDate); }

    void setName(const QString& v) { setText(Name, v); }
    void setVersion(const QString& v) { setText(Version, v); }
    void setOldVersion(const QString& v) { setText(OldVersion, v); }
    void setProductCode(const QString& v) { setText(ProductCode, v); }
    void setPublisher(const QString& v) { setText(Publisher, v); }
    void setUninstallString(const QString& v) { setText(UninstallString, v); }
    void setInstallDate(const QString& v) { setText(InstallDate, v); }
    void setIcon(const QString& v) { setText(Icon, v); }
    void setFileUrl(const QString& v) { setText(FileUrl, v); }
    void setDescription(const QString& v) { setText(Description, v); }
    void setWebsite(const QString& v) { setText(Website, v); }
    void setFeature(const QString& v) { setText(Feature, v); }
    void setUpdateDate(const QString& v) { setText(UpdateDate, v); }

    // A text as the getters give it: null until set (or set null).
    QString text(Text which) const;
    void setText(Text which, const QString& value);
    // Every text at once, as the setters would leave them, in one block
    // of the entry's own.
    void setTexts(const TextValues& values);
    // Appends text(which).toUtf8() to out, without decoding the text where
    // its stored bytes are that already.
    void appendUtf8(Text which, QByteArray& out) const;
    // Every text at once: text i is block[ends[i-1], ends[i]) (from 0 for
    // the first); bit i of nonNull says it is set (a null text's part must be
    // empty). Ends that do not fit the block leave the entry as it was and
    // return false. Bytes that are not UTF-8 read as U+FFFD.
    bool setTexts(const QByteArray& block, const TextEnds& ends, quint32 nonNull);

    // For readers that build entries in bulk: appends the record of these
    // texts to block, as the entries keep them. False, with block as it was,
    // when it would pass the largest QByteArray.
    static bool appendRecord(QByteArray* block, const TextParts& parts);
    // The texts of the record appendRecord wrote at base in block, which
    // other entries share (kept, not copied). False, with the entry as it
    // was, when no whole record lies there. Bytes that are not UTF-8 read
    // as U+FFFD.
    bool setRecord(const QByteArray& block, int base);
    // The stored bytes of a text, valid while the entry's texts stay as
    // they are: its UTF-8, but for a lone surrogate's three-byte form or
    // bytes a bulk reader left that are not UTF-8. False, with nothing, for
    // a null text.
    bool textBytes(Text which, const char** data, int* size) const;
    // The block the entry's record lies in (null for an entry without
    // texts) and where the record starts: for readers that keep a view of
    // many entries' texts, with the block, for the time they need it.
    QByteArray textBlock(int* base) const
    {
        *base = m_base;
        return m_texts;
    }
    // textBytes(Name) of the record at record in such a block; inline, for
    // a search that reads every name.
    static bool recordName(const char* record, const char** data, int* size)
    {
        const auto* p = reinterpret_cast<const uchar*>(record);
        if (!(p[0] & 1))
            return false;
        quint32 length = 0;
        p = readTextLength(p + 2, &length);
        *data = reinterpret_cast<const char*>(p);
        *size = int(length);
        return true;
    }
    // A text's length in a record known whole, read at p (seven bits a
    // byte, low first, the top bit saying another byte follows); gives
    // where the text's bytes start.
    static const uchar* readTextLength(const uchar* p, quint32* length)
    {
        quint32 value = *p & 0x7f;
        for (int shift = 7; *p++ & 0x80; shift += 7)
            value |= quint32(*p & 0x7f) << shift;
        *length = value;
        return p;
    }

private:
    const uchar* record() const;
    void setOwnRecord(const TextParts& parts);

    QByteArray m_texts;
};

} // namespace ZVModel

using ZVModel::Software;
