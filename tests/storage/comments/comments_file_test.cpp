/*
 * Tests the comments file codec and CommentStore. utf16le turns expected text into bytes, so
 * encodeCommentsFile output can be compared byte for byte. decodeCommentsFile is fed hand-built
 * files to show that a bad block ends parsing, keeps the comments before it, and leaves a reason
 * in stopped. normalizeCommentText, commentsOnSegments, and the store's save, load and removal
 * complete the checks.
 */
#include "storage/comments/comment_store.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace sonavirex::storage {
namespace {

namespace fs = std::filesystem;

// Writes each UTF-16 code unit low byte first, adding no byte-order mark; a surrogate pair passes
// through as two units.
std::vector<uint8_t> utf16le(std::u16string_view text) {
    std::vector<uint8_t> bytes;
    for (const char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

// Builds a CommentItem whose key holds the start time in its high 32 bits and zero below; for
// example, start 12000 gives 12000 << 32.
CommentItem comment(uint32_t start, uint32_t duration, float x, float y, int mode,
                    std::u16string text) {
    CommentItem c;
    c.start_ms = start;
    c.duration_ms = duration;
    c.x = x;
    c.y = y;
    c.mode = mode;
    c.text = std::move(text);
    c.key = uint64_t(start) << 32;
    return c;
}

// Every file begins with this header; its leading U+FEFF becomes the byte-order mark once encoded.
constexpr std::u16string_view kHeader = u"\uFEFF {Sonavirex Comments} \r\n";

TEST(CommentsFile, GoldenBytes) {
    // The second comment has an endless duration, which the expected text shows as a block with no
    // DUR line.
    const std::vector<uint8_t> bytes =
        encodeCommentsFile({comment(12000, 3000, 0.25f, 0.5f, 1, u"Hi\r\nthere"),
                            comment(40000, kEndlessDuration_ms, -0.125f, 1.0f, 4, u"\u00e9")});
    const std::u16string expected =
        std::u16string(kHeader) +
        u"#1\r\n[SUB\u222B]\r\n[TIME\u222B]12000ms[/TIME\u222B]\r\n"
        u"[DUR\u222B]3000ms\n[/DUR\u222B]\r\n[POSX\u222B]0.250000[/POSX\u222B]\r\n"
        u"[POSY\u222B]0.500000[/POSY\u222B]\r\n[MODE\u222B]1[/MODE\u222B]\r\n"
        u"[TEXT\u222B]Hi\r\nthere[/TEXT\u222B]\r\n[/SUB\u222B]\r\n\r\n"
        u"#2\r\n[SUB\u222B]\r\n[TIME\u222B]40000ms[/TIME\u222B]\r\n"
        u"[POSX\u222B]-0.125000[/POSX\u222B]\r\n[POSY\u222B]1.000000[/POSY\u222B]\r\n"
        u"[MODE\u222B]4[/MODE\u222B]\r\n[TEXT\u222B]\u00e9[/TEXT\u222B]\r\n[/SUB\u222B]\r\n\r\n";
    EXPECT_EQ(bytes, utf16le(expected));
    // The encoded file must open with exactly these bytes.
    const uint8_t start[] = {0xFF, 0xFE, 0x20, 0x00, 0x7B, 0x00, 0x53, 0x00};
    ASSERT_GE(bytes.size(), sizeof start);
    EXPECT_TRUE(std::equal(std::begin(start), std::end(start), bytes.begin()));

    const CommentsParse back = decodeCommentsFile(bytes.data(), bytes.size());
    EXPECT_TRUE(back.stopped.empty()) << back.stopped;
    ASSERT_EQ(back.comments.size(), 2u);
    EXPECT_EQ(back.comments[0].text, u"Hi\r\nthere");
    EXPECT_EQ(back.comments[0].duration_ms, 3000u);
    EXPECT_TRUE(back.comments[1].endless());
    EXPECT_EQ(back.comments[1].mode, 4);
    EXPECT_FLOAT_EQ(back.comments[1].x, -0.125f);
    // The decoder does not keep the encoder's key: the second block comes back as (40000 << 32) +
    // 1.
    EXPECT_EQ(back.comments[1].key, (uint64_t(40000) << 32) + 1);
}

TEST(CommentsFile, TextsCannotBreakTheFormat) {
    // The text holds closing tags, an opening tag and a lone marker; the round trip must return it
    // unchanged, and the next block must still parse.
    const std::u16string tricky = u"a [/TEXT\u222B] b [/SUB\u222B] [SUB\u222B] \u222B";
    const std::vector<uint8_t> bytes =
        encodeCommentsFile({comment(1, 2, 0, 0, 0, tricky), comment(5, 6, 0, 0, 2, u"next")});
    const CommentsParse back = decodeCommentsFile(bytes.data(), bytes.size());
    EXPECT_TRUE(back.stopped.empty()) << back.stopped;
    ASSERT_EQ(back.comments.size(), 2u);
    EXPECT_EQ(back.comments[0].text, tricky);
    EXPECT_EQ(back.comments[1].text, u"next");
}

TEST(CommentsFile, MalformedFilesKeepWhatCameBefore) {
    // A valid block with no line breaks and no DUR, so neither the separators nor DUR are
    // required.
    const std::u16string good =
        u"[SUB\u222B][TIME\u222B]1000ms[/TIME\u222B][POSX\u222B]0.1[/POSX\u222B]"
        u"[POSY\u222B]0.2[/POSY\u222B][MODE\u222B]0[/MODE\u222B][TEXT\u222B]ok[/TEXT\u222B]"
        u"[/SUB\u222B]";
    // Each block breaks one rule: a missing TIME or TEXT, a TIME or DUR past 32 bits, a position
    // of 3.5 or a non-finite one, a MODE outside 0 to 4, or a block that is unended or too short.
    struct Case {
        const char* what;
        std::u16string block;
    } cases[] = {
        {"no TIME", u"[SUB\u222B][POSX\u222B]0[/POSX\u222B][POSY\u222B]0[/POSY\u222B]"
                    u"[MODE\u222B]0[/MODE\u222B][TEXT\u222B]x[/TEXT\u222B][/SUB\u222B]"},
        {"TIME beyond 32 bits",
         u"[SUB\u222B][TIME\u222B]4294967296ms[/TIME\u222B][POSX\u222B]0[/POSX\u222B]"
         u"[POSY\u222B]0[/POSY\u222B][MODE\u222B]0[/MODE\u222B][TEXT\u222B]x[/TEXT\u222B]"
         u"[/SUB\u222B]"},
        {"DUR beyond 32 bits",
         u"[SUB\u222B][TIME\u222B]1ms[/TIME\u222B][DUR\u222B]99999999999ms\n[/DUR\u222B]"
         u"[POSX\u222B]0[/POSX\u222B][POSY\u222B]0[/POSY\u222B][MODE\u222B]0[/MODE\u222B]"
         u"[TEXT\u222B]x[/TEXT\u222B][/SUB\u222B]"},
        {"POSX 3.5", u"[SUB\u222B][TIME\u222B]1ms[/TIME\u222B][POSX\u222B]3.5[/POSX\u222B]"
                     u"[POSY\u222B]0[/POSY\u222B][MODE\u222B]0[/MODE\u222B]"
                     u"[TEXT\u222B]x[/TEXT\u222B][/SUB\u222B]"},
        {"POSY nan", u"[SUB\u222B][TIME\u222B]1ms[/TIME\u222B][POSX\u222B]0[/POSX\u222B]"
                     u"[POSY\u222B]nan[/POSY\u222B][MODE\u222B]0[/MODE\u222B]"
                     u"[TEXT\u222B]x[/TEXT\u222B][/SUB\u222B]"},
        {"POSX inf", u"[SUB\u222B][TIME\u222B]1ms[/TIME\u222B][POSX\u222B]inf[/POSX\u222B]"
                     u"[POSY\u222B]0[/POSY\u222B][MODE\u222B]0[/MODE\u222B]"
                     u"[TEXT\u222B]x[/TEXT\u222B][/SUB\u222B]"},
        {"MODE 5", u"[SUB\u222B][TIME\u222B]1ms[/TIME\u222B][POSX\u222B]0[/POSX\u222B]"
                   u"[POSY\u222B]0[/POSY\u222B][MODE\u222B]5[/MODE\u222B]"
                   u"[TEXT\u222B]x[/TEXT\u222B][/SUB\u222B]"},
        {"MODE -1", u"[SUB\u222B][TIME\u222B]1ms[/TIME\u222B][POSX\u222B]0[/POSX\u222B]"
                    u"[POSY\u222B]0[/POSY\u222B][MODE\u222B]-1[/MODE\u222B]"
                    u"[TEXT\u222B]x[/TEXT\u222B][/SUB\u222B]"},
        {"no TEXT", u"[SUB\u222B][TIME\u222B]1ms[/TIME\u222B][POSX\u222B]0[/POSX\u222B]"
                    u"[POSY\u222B]0[/POSY\u222B][MODE\u222B]0[/MODE\u222B][/SUB\u222B]"},
        {"unended block", u"[SUB\u222B][TIME\u222B]1ms[/TIME\u222B]"},
        {"short block", u"[SUB\u222B]ab[/SUB\u222B]"},
    };
    for (const Case& c : cases) {
        // Each bad block sits between two good ones; only the first good one loads and stopped is
        // filled, so parsing ends at the first fault instead of skipping it.
        const std::vector<uint8_t> bytes = utf16le(std::u16string(kHeader) + good + c.block + good);
        const CommentsParse parse = decodeCommentsFile(bytes.data(), bytes.size());
        EXPECT_EQ(parse.comments.size(), 1u) << c.what;
        EXPECT_FALSE(parse.stopped.empty()) << c.what;
    }
    // Without the byte-order mark nothing loads; an odd byte at the end is ignored.
    std::vector<uint8_t> bytes = utf16le(std::u16string(kHeader.substr(1)) + good);
    EXPECT_TRUE(decodeCommentsFile(bytes.data(), bytes.size()).comments.empty());
    bytes = utf16le(std::u16string(kHeader) + good);
    bytes.push_back(0x41);
    EXPECT_EQ(decodeCommentsFile(bytes.data(), bytes.size()).comments.size(), 1u);
    // Null data with zero length yields no comments.
    EXPECT_TRUE(decodeCommentsFile(nullptr, 0).comments.empty());
}

TEST(CommentsFile, TextNormalisation) {
    // A lone LF becomes CR LF and a lone CR is dropped. Tab and other control characters go, and
    // outer line breaks are trimmed while spaces and inner breaks stay.
    struct Case {
        std::u16string in;
        std::u16string out;
    } cases[] = {
        {u"a\nb", u"a\r\nb"}, {u"a\r\nb", u"a\r\nb"}, {u"a\rb", u"ab"}, {u"\t\n x \n\n", u" x "},
        {u"", u""},           {u"\x01\x02", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalizeCommentText(c.in), c.out);
    }
    // CR LF expansion stays within 1024 characters and never splits a pair.
    std::u16string text;
    // 400 copies of ab plus LF are 1200 units, 1600 after expansion, so the cap must cut the text,
    // and the result lands within 4 units of it.
    for (int i = 0; i < 400; ++i) {
        text += u"ab\n";
    }
    const std::u16string normal = normalizeCommentText(text);
    EXPECT_LE(normal.size(), kMaxCommentChars);
    EXPECT_GT(normal.size(), kMaxCommentChars - 4);
    for (size_t i = 0; i < normal.size(); ++i) {
        if (normal[i] == u'\r') {
            ASSERT_TRUE(i + 1 < normal.size() && normal[i + 1] == u'\n') << i;
        }
    }
    // Keeping the surrogate pair would need 1025 units, so the whole pair is dropped rather than
    // only its low half.
    const std::u16string surrogate = std::u16string(1023, u'a') + u"\U0001F600";
    EXPECT_EQ(normalizeCommentText(surrogate), std::u16string(1023, u'a'));
}

TEST(CommentStore, ExportOntoSegments) {
    // Each segment is a start and a length in ms, so 10000 to 15000 and 30000 to 35000 are joined
    // end to end into a 10000 ms export.
    const std::vector<CommentSegment> segments = {{10000, 5000}, {30000, 5000}};
    const std::vector<CommentItem> out = commentsOnSegments(
        {comment(12000, 2000, 0, 0, 0, u"a"), comment(14000, 18000, 0, 0, 0, u"b"),
         comment(20000, 5000, 0, 0, 0, u"c"), comment(0, kEndlessDuration_ms, 0, 0, 0, u"d")},
        segments);
    // c lies between the segments and is dropped, which leaves 3 items.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].start_ms, 2000u);
    EXPECT_EQ(out[0].duration_ms, 2000u);
    // b runs from 14000 to 32000. That is 1000 ms in the first segment and 2000 ms in the second,
    // so it starts 4000 ms in and lasts 3000 ms across the joint.
    EXPECT_EQ(out[1].start_ms, 4000u);
    EXPECT_EQ(out[1].duration_ms, 3000u);
    EXPECT_EQ(out[2].text, u"d"); // endless: over both segments
    EXPECT_EQ(out[2].start_ms, 0u);
    EXPECT_EQ(out[2].duration_ms, 10000u);
}

TEST(CommentStore, SaveLoadAndFailedSaveKeepsTheChanges) {
    test::TempFolder folder;
    CommentStore store;
    // add places the item at the given time, 1500, not at its own start of 0, as the load below
    // shows.
    store.add(comment(0, 3000, 0.1f, 0.2f, 2, u"one\n"), 1500);
    store.add(comment(0, 3000, 0.3f, 0.4f, 3, u"two"), 1500);
    EXPECT_EQ(store.changeCount(), 2);
    // A save into a missing folder fails and leaves both the change count and the remembered path
    // as they were.
    EXPECT_FALSE(store.save(folder.file("missing/c.SXSUB")));
    EXPECT_EQ(store.changeCount(), 2);
    EXPECT_EQ(store.path(), "");
    // A successful save resets the count to zero and remembers the path.
    ASSERT_TRUE(store.save(folder.file("c.SXSUB")));
    EXPECT_EQ(store.changeCount(), 0);
    EXPECT_EQ(store.path(), folder.file("c.SXSUB"));

    CommentStore back;
    ASSERT_TRUE(back.load(folder.file("c.SXSUB")));
    ASSERT_EQ(back.items().size(), 2u);
    // The trailing newline of the first text was trimmed by normalisation.
    EXPECT_EQ(back.items()[0].text, u"one");
    EXPECT_EQ(back.items()[0].start_ms, 1500u);
    // Both items run from 1500 to 4500 ms, so 2000 finds both, and 4500 finds none because the end
    // is exclusive.
    EXPECT_EQ(back.activeAt(2000).size(), 2u);
    EXPECT_TRUE(back.activeAt(4500).empty());

    // Emptied and saved: the file goes.
    for (const CommentItem& item : back.items()) {
        back.remove(item.key);
    }
    ASSERT_TRUE(back.save(folder.file("c.SXSUB")));
    // Saving an emptied store deletes the file instead of writing one that holds only the header.
    EXPECT_FALSE(fs::exists(folder.file("c.SXSUB")));
}

} // namespace
} // namespace sonavirex::storage
