// Sheet content as the API serves it: the same text as Qt's reading and compact writing, whether
// the stored text is in the form Qt writes (served without parsing) or not.

#include "OLyrics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <random>

namespace {

std::string qtServed(const QByteArray &stored)
{
    const QJsonDocument document = QJsonDocument::fromJson(stored);
    return document.isNull() ? std::string() : document.toJson(QJsonDocument::Compact).toStdString();
}

void expectServedAsQt(const QByteArray &stored)
{
    EXPECT_EQ(OSheet::servedContent(stored), qtServed(stored)) << stored.toPercentEncoding(" {}[]:,\"\\").toStdString();
}

TEST(SheetContent, ServedAsQtServesIt)
{
    const char *const texts[] = {
        // Stored forms, canonical.
        "{\n    \"data\": [\n        {\n            \"end_tick\": 0,\n            \"syl\": [\n            ],\n"
        "            \"text\": \"a\"\n        }\n    ]\n}\n",
        "{}", "[]", " [ ] ", "{\"\":1,\"A\":[true,false,null],\"_\":{},\"a\":-12,\"ab\":\"x\"}",
        "[0,-1,123456789012345678,\"\\\"\\\\\\b\\f\\n\\r\\t\",\"\x7f\",\"caf\xc3\xa9\",\"\xe2\x80\xa8\",\"\xf0\x9f\x98\x80\"]",
        "[\"\xef\xbf\xbe\",\"\xef\xbf\xbf\",\"\xed\x9f\xbf\",\"\xee\x80\x80\",\"\xf4\x8f\xbf\xbf\"]",
        // Keys Qt reorders or merges.
        "{\"b\":1,\"a\":2}", "{\"a\":1,\"a\":2}", "{\"a\":1,\"B\":2}", "{\"ab\":1,\"a\":2}", "{\"\xc3\xa9\":1,\"z\":2}",
        "{\"a\\\"\":1}",
        // Numbers Qt writes differently, or refuses.
        "[-0]", "[1.0]", "[1.5]", "[1e2]", "[1E2]", "[1.]", "[1234567890123456789]", "[12345678901234567890]",
        "[9223372036854775808]", "[1e400]", "[01]", "[-]", "[+1]", "[.5]",
        // Escapes Qt writes differently, raw control characters.
        "[\"\\/\"]", "[\"\\u0041\"]", "[\"\\u001f\"]", "[\"\\u001F\"]", "[\"\\ud83d\\ude00\"]", "[\"\\x\"]", "[\"\t\"]",
        "[\"a\nb\"]",
        // UTF-8 Qt refuses.
        "[\"\xed\xa0\x80\"]", "[\"\xf4\x90\x80\x80\"]", "[\"\xc0\x80\"]", "[\"\xc3\"]", "[\"\x80\"]", "[\"\xe0\x80\xaf\"]",
        "[\"\xf0\x80\x80\x80\"]", "[\"\xf8\x88\x80\x80\x80\"]",
        // Not a document Qt accepts as it is.
        "", "   ", "3", "\"s\"", "null", "[1] x", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "{a:1}", "[", "{", "[tru]", "[nul]",
        "\xef\xbb\xbf{\"a\":1}", "[1]\n", "{\"a\":[1,{\"b\":[]}]}\t\r\n",
    };
    for (const char *text : texts)
        expectServedAsQt(QByteArray(text));

    // Deep nesting, around the depth where the text is left to Qt.
    for (int depth : {1, 63, 64, 65, 200}) {
        expectServedAsQt(QByteArray(depth, '[') + QByteArray(depth, ']'));
        QByteArray objects;
        for (int i = 0; i < depth; ++i)
            objects += "{\"k\":";
        expectServedAsQt(objects + "1" + QByteArray(depth, '}'));
    }
}

TEST(SheetContent, EveryCharacterInAStringOrAKey)
{
    // Each code point as UTF-8 and (below U+0080) as its own byte, in a value and in a key.
    for (char32_t c = 0; c <= 0x10FFFF; c += (c < 0x800 ? 1 : c < 0x10000 ? 7 : 251)) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QByteArray utf8 = QString::fromUcs4(&c, 1).toUtf8();
        expectServedAsQt("[\"" + utf8 + "\"]");
        expectServedAsQt("{\"" + utf8 + "\":1}");
        expectServedAsQt("{\"a\":1,\"" + utf8 + "\":2}");
    }
    for (int byte = 0; byte < 256; ++byte) {
        expectServedAsQt("[\"" + QByteArray(1, char(byte)) + "\"]");
        expectServedAsQt("[\"\\" + QByteArray(1, char(byte)) + "\"]");
        expectServedAsQt("[" + QByteArray(1, char(byte)) + "]");
    }
}

QJsonValue randomValue(std::mt19937 &random, int depth)
{
    const auto pick = [&random](int n) { return int(random() % unsigned(n)); };
    static const char *const words[] = {"", "a", "B", "end_tick", "syl", "text", "caf\xc3\xa9", "\"q\"", "tab\t", "\xf0\x9f\x8e\xb5"};
    switch (depth > 3 ? pick(4) : pick(6)) {
    case 0:
        return QString::fromUtf8(words[pick(10)]);
    case 1:
        return qint64(random()) - qint64(random() % 3 == 0 ? 0 : 1u << 31);
    case 2:
        return pick(2) == 0;
    case 3:
        return pick(3) == 0 ? QJsonValue() : QJsonValue(double(pick(1000)) / 8);
    case 4: {
        QJsonArray array;
        for (int i = pick(5); i > 0; --i)
            array.append(randomValue(random, depth + 1));
        return array;
    }
    default: {
        QJsonObject object;
        for (int i = pick(5); i > 0; --i)
            object.insert(QString::fromUtf8(words[pick(10)]), randomValue(random, depth + 1));
        return object;
    }
    }
}

TEST(SheetContent, DocumentsQtWrote)
{
    std::mt19937 random(20240501);
    for (int i = 0; i < 2000; ++i) {
        const QJsonValue root = randomValue(random, 0);
        const QJsonDocument document = root.isArray() ? QJsonDocument(root.toArray()) : QJsonDocument(root.toObject());
        expectServedAsQt(document.toJson(QJsonDocument::Indented));
        expectServedAsQt(document.toJson(QJsonDocument::Compact));
    }
}

TEST(SheetContent, ReadRowsParseOnDemand)
{
    // A sheet holding its stored text serves it compact and still answers the document; copies
    // share it; a document set later replaces it.
    OLyrics sheet;
    sheet.setStoredText("{\n    \"data\": [\n    ]\n}\n");
    const OLyrics copy = sheet;
    EXPECT_EQ(copy.getContent().object(), (QJsonObject{{"data", QJsonArray()}}));
    EXPECT_EQ(sheet.storedContent(), QByteArray("{\n    \"data\": [\n    ]\n}\n"));
    sheet.replaceTimestamps();
    EXPECT_EQ(sheet.getContent().object(), (QJsonObject{{"data", QJsonArray()}}));
    sheet.setContent(QJsonDocument(QJsonArray{1}));
    EXPECT_EQ(copy.getContent().object(), (QJsonObject{{"data", QJsonArray()}}));
    EXPECT_TRUE(sheet.getContent().isArray());

    OLyrics broken;
    broken.setStoredText("not json");
    EXPECT_TRUE(broken.getContent().isNull());
    EXPECT_EQ(broken.storedContent(), QByteArray());
}

} // namespace
