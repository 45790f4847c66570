/*
 * Checks how the catalogue, a Windows-1251 text file with one title|kind line per entry, is split
 * into lines, loaded and appended to. The line splitter is compared with written-out cases and
 * then, on random texts, with a byte-by-byte reference; the reader that takes the file in pieces
 * is held to the same reference. The file tests put a catalogue into a work folder, load it or add
 * entries, and compare the bytes left on disk. Saves that must fail run in a child process under
 * limits or with an injected fault, and the file is examined afterwards.
 */
#include "store/files/Catalogue.h"
#include "Fixtures.h"
#include "WorkFolder.h"
#include "store/files/IoError.h"
#include "store/files/SystemFile.h"
#include "store/ledger/Findings.h"
#include "store/text/Win1251.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QThread>

#include <random>

#include <unistd.h>

namespace {

struct LinesCase {
    const char* name;
    QByteArray text;
    std::vector<QByteArray> lines;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the bytes of the struct.
void PrintTo(const LinesCase& value, std::ostream* out) {
    *out << value.name;
}

class CatalogueLinesTest : public testing::TestWithParam<LinesCase> {};

TEST_P(CatalogueLinesTest, SplitsByTheReadingRules) {
    std::vector<QByteArray> lines;
    for (QByteArrayView line : catalogueLines(GetParam().text))
        lines.push_back(line.toByteArray());
    EXPECT_EQ(lines, GetParam().lines);
}

// A CR ends a line and takes an LF right after it along; an LF without a CR before it is text.
// What stands before a Ctrl-Z still counts as a line: "a\r\nb\x1a..." gives a and b. The
// CtrlZFirst literal is in two parts because "\x1aa" would be read as one longer hex escape.
INSTANTIATE_TEST_SUITE_P(Cases, CatalogueLinesTest,
                         testing::Values(LinesCase{"Empty", "", {}},
                                         LinesCase{"CrLf", "a|b\r\nc|d\r\n", {"a|b", "c|d"}},
                                         LinesCase{"LoneCr", "a\rb\r", {"a", "b"}},
                                         LinesCase{"LoneLfIsText", "a\nb\nc\n", {"a\nb\nc\n"}},
                                         LinesCase{"LastLineWithoutEnd", "a\r\nb", {"a", "b"}},
                                         LinesCase{"EmptyLastLine", "a\r\n\r\n", {"a", ""}},
                                         LinesCase{"CtrlZEndsTheText", "a\r\nb\x1a\r\nc\r\n", {"a", "b"}},
                                         LinesCase{"CtrlZFirst",
                                                   "\x1a"
                                                   "a\r\n",
                                                   {}},
                                         LinesCase{"CrOnly", "\r\r\r", {"", "", ""}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The reading rules byte by byte, as the reference for the block-wise reader.
std::vector<QByteArray> referenceLines(const QByteArray& text) {
    std::vector<QByteArray> lines;
    QByteArray line;
    // 26 is Ctrl-Z: neither it nor what follows belongs to the text.
    for (qsizetype i = 0; i < text.size() && text[i] != 26; ++i) {
        if (text[i] != '\r') {
            line += text[i];
            continue;
        }
        lines.push_back(line);
        line.clear();
        // The LF of a CR LF pair is skipped here, or it would become the first byte of the next
        // line.
        if (i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
    }
    // Only a rest with bytes in it is a line, so "a\r" gives one line and not a second, empty one.
    // An empty line needs its own CR.
    if (!line.isEmpty())
        lines.push_back(line);
    return lines;
}

TEST(CatalogueLines, AgreeWithTheRulesOnRandomTexts) {
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(20261215);
    // CR stands twice to be drawn twice as often. Ctrl-Z and the byte above 127 come last, so that
    // a draw from a shorter range leaves both out.
    const char alphabet[] = {'a', 'b', '|', '\r', '\n', '\r', 26, char(0xC0)};
    for (int round = 0; round < 2000; ++round) {
        QByteArray text(qsizetype(random() % 100), Qt::Uninitialized);
        // Rounds 0, 3, 6 and so on draw from all eight bytes, the others from the first six. With
        // Ctrl-Z in every round most texts would end after a few bytes and long ones would hardly
        // be tried.
        for (char& byte : text)
            byte = alphabet[random() % (round % 3 == 0 ? sizeof alphabet : sizeof alphabet - 2)];
        std::vector<QByteArray> lines;
        for (QByteArrayView line : catalogueLines(text))
            lines.push_back(line.toByteArray());
        ASSERT_EQ(lines, referenceLines(text)) << text.toHex().toStdString();
    }
}

// The file read a piece at a time gives the lines of the whole text, each kept as far as asked, with what lies
// beyond, and the place of a Ctrl-Z: wherever a piece ends (between a CR and its LF, on a Ctrl-Z).
TEST(CatalogueLines, ReadAPieceAtATimeAgreeWithTheRules) {
    WorkFolder folder;
    std::mt19937 random(20270104);
    const char alphabet[] = {'a', 'b', '|', '\r', '\n', '\r', 26, char(0xC0)};
    for (int round = 0; round < 300; ++round) {
        QByteArray text(qsizetype(random() % 60), Qt::Uninitialized);
        for (char& byte : text)
            byte = alphabet[random() % (round % 3 == 0 ? sizeof alphabet : sizeof alphabet - 2)];
        folder.write(catalogueFileName, text);
        const std::vector<QByteArray> expected = referenceLines(text);
        const qsizetype endOfText = text.indexOf('\x1a');
        // A piece of 1 parts every CR from its LF; 64 is more than the longest text here, 59
        // bytes, and so takes the file in one go.
        for (const qsizetype piece : {1, 2, 3, 5, 16, 17, 64}) {
            // Keeping 0 bytes puts the whole line beyond the kept part, and 100 is more than any
            // line here has.
            for (const qsizetype keep : {0, 1, 3, 100}) {
                std::vector<QByteArray> kept;
                std::vector<qint64> lengths;
                std::vector<std::pair<bool, bool>> beyond;
                const auto end = readCatalogueLines(
                    folder.data(), keep,
                    [&](const CatalogueLine& line) {
                        kept.push_back(line.kept.toByteArray());
                        lengths.push_back(line.length);
                        beyond.emplace_back(line.barBeyond, line.lineFeedBeyond);
                    },
                    piece);
                // The message is built only when an assertion fails, as GoogleTest evaluates what
                // is streamed to it only then.
                const auto where = [&] {
                    return text.toHex().toStdString() + " piece " + std::to_string(piece) + " keep " +
                           std::to_string(keep);
                };
                ASSERT_TRUE(end.has_value());
                ASSERT_EQ(kept.size(), expected.size()) << where();
                for (size_t i = 0; i < expected.size(); ++i) {
                    // For the line "ab|" and keep 1, kept is "a", the length is still 3, and the
                    // rest "b|" makes barBeyond true and lineFeedBeyond false.
                    ASSERT_EQ(kept[i], expected[i].left(keep)) << where();
                    ASSERT_EQ(lengths[i], expected[i].size()) << where();
                    const QByteArray rest = expected[i].mid(keep);
                    ASSERT_EQ(beyond[i], std::pair(rest.contains('|'), rest.contains('\n'))) << where();
                }
                // The size is that of the whole file, including whatever lies after a Ctrl-Z.
                ASSERT_EQ(end->size, text.size());
                ASSERT_EQ(end->endOfText, endOfText < 0 ? std::nullopt : std::optional<qint64>(endOfText)) << where();
                if (endOfText >= 0) {
                    // Counting CRs alone counts a CR LF pair once and leaves out LFs that are
                    // text.
                    ASSERT_EQ(end->lineEndsBefore, text.left(endOfText).count('\r')) << where();
                }
            }
        }
    }
}

struct EntryCase {
    const char* name;
    QByteArray line;
    QByteArray title;
    QByteArray kind;
};

void PrintTo(const EntryCase& value, std::ostream* out) {
    *out << value.name;
}

class SplitEntryTest : public testing::TestWithParam<EntryCase> {};

TEST_P(SplitEntryTest, SplitsAtTheFirstBar) {
    const CatalogueEntry entry = splitEntry(GetParam().line);
    EXPECT_EQ(entry.title.toByteArray(), GetParam().title);
    EXPECT_EQ(entry.kind.toByteArray(), GetParam().kind);
}

// A line without a bar is all kind, with an empty title; after the first bar, further bars are
// ordinary bytes of the kind.
INSTANTIATE_TEST_SUITE_P(Cases, SplitEntryTest,
                         testing::Values(EntryCase{"NoBar", "abc", "", "abc"},
                                         EntryCase{"LeadingBar", "|kind", "", "kind"},
                                         EntryCase{"TrailingBar", "title|", "title", ""},
                                         EntryCase{"LaterBarsBelongToTheKind", "a|b|c", "a", "b|c"},
                                         EntryCase{"Empty", "", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

class CatalogueFileTest : public testing::Test {
protected:
    WorkFolder folder;
};

TEST_F(CatalogueFileTest, MissingFileLoadsNothingAndTheFirstEntryCreatesIt) {
    EXPECT_EQ(loadCatalogue(folder.data()).size(), 0u);
    EXPECT_TRUE(addCatalogueEntry(folder.data(), cp1251("Матрицата"), cp1251("Диск")));
    EXPECT_EQ(folder.read(catalogueFileName), cp1251("Матрицата|Диск\r\n"));
}

// A line longer than any the program writes (here 256 MiB of NUL bytes, as a sparse file of that size
// reads) costs no more memory than the longest entry: the quick-pick list's entry keeps its first bytes, a
// save learns nothing of it and appends its own line after it, and check reads it as it goes.
TEST_F(CatalogueFileTest, ALineLongerThanAnyEntryIsKeptNoFurtherThanItCanBeUsed) {
    constexpr qint64 size = qint64(256) << 20;
    folder.write(catalogueFileName, {});
    // Truncating upwards leaves a hole that reads as NUL bytes, so the 256 MiB need not be
    // written.
    ASSERT_EQ(::truncate(QFile::encodeName(folder.path() + "/items.txt").constData(), size), 0);
    // The child gets 64 MiB of extra address space, a quarter of the line, so holding the line
    // whole would fail. Each step has its own exit code to tell which one went wrong.
    const QString outcome = failureInChild(
        [&] {
            const LoadedCatalogue catalogue = loadCatalogue(folder.data());
            if (catalogue.size() != 1 || catalogue.entry(0).kind != QByteArray(longestEntryLine, '\0'))
                _exit(5);
            if (!addCatalogueEntry(folder.data(), "Dune", cp1251("Книга")))
                _exit(6);
            const std::vector<Finding> findings = check(folder.data());
            if (findings.size() != 1 || findings[0].where != 1)
                _exit(7);
        },
        {.extraAddressSpace = 64L << 20});
    EXPECT_EQ(outcome, "");
    QFile file(folder.path() + "/items.txt");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The 2 is the CR LF that closes the long line; the 12 is "Dune|Книга" with its line end, at
    // one byte a letter in Windows-1251.
    EXPECT_EQ(file.size(), size + 2 + 12);
    // Starting at the last NUL reads 15 bytes instead of the whole file.
    ASSERT_TRUE(file.seek(size - 1));
    EXPECT_EQ(file.readAll(), QByteArray(1, '\0') + "\r\n" + cp1251("Dune|Книга\r\n"));
}

TEST_F(CatalogueFileTest, LoadsEveryLineInFileOrder) {
    folder.write(catalogueFileName, cp1251("b|Книга\r\na|b|c\r\nb|Книга\r\nabc\r\n"));
    const auto catalogue = loadCatalogue(folder.data());
    ASSERT_EQ(catalogue.size(), 4u);
    EXPECT_EQ(catalogue.entry(1).title.toByteArray(), "a");
    EXPECT_EQ(catalogue.entry(1).kind.toByteArray(), "b|c");
    EXPECT_EQ(catalogue.entry(2).title.toByteArray(), catalogue.entry(0).title.toByteArray());
    EXPECT_EQ(catalogue.entry(3).kind.toByteArray(), "abc");
}

// An entry counts as present only when title and kind both match, Cyrillic letters included,
// whatever their case. The same title with another kind is a new entry.
TEST_F(CatalogueFileTest, EntryPresentInAnotherCaseIsNotWrittenAgain) {
    const QByteArray before = cp1251("Matrix|Диск\r\n");
    folder.write(catalogueFileName, before);
    EXPECT_FALSE(addCatalogueEntry(folder.data(), "MATRIX", cp1251("диск")));
    EXPECT_EQ(folder.read(catalogueFileName), before);
    EXPECT_TRUE(addCatalogueEntry(folder.data(), "Matrix", cp1251("Книга")));
    EXPECT_EQ(folder.read(catalogueFileName), before + cp1251("Matrix|Книга\r\n"));
}

// Both pairs join to the same line "a|b|c", so the second is already there although its title and
// kind differ from the first.
TEST_F(CatalogueFileTest, TitleWithABarMatchesTheWholeLine) {
    EXPECT_TRUE(addCatalogueEntry(folder.data(), "a|b", "c"));
    EXPECT_FALSE(addCatalogueEntry(folder.data(), "a", "b|c"));
    EXPECT_EQ(folder.read(catalogueFileName), QByteArray("a|b|c\r\n"));
}

TEST_F(CatalogueFileTest, LongTitleIsWrittenWhole) {
    EXPECT_TRUE(addCatalogueEntry(folder.data(), QByteArray(300, 't'), "k"));
    EXPECT_EQ(folder.read(catalogueFileName), QByteArray(300, 't') + "|k\r\n");
}

// The Ctrl-Z lies 6 bytes before the end. It goes together with the junk behind it, and the new
// line starts at offset 5; left in place, it would hide the new entry from every later load.
TEST_F(CatalogueFileTest, CtrlZNearTheEndIsCutBeforeAppending) {
    folder.write(catalogueFileName, "a|b\r\n\x1a junk");
    EXPECT_TRUE(addCatalogueEntry(folder.data(), "c", "d"));
    EXPECT_EQ(folder.read(catalogueFileName), QByteArray("a|b\r\nc|d\r\n"));
}

// Here 202 bytes follow the Ctrl-Z, and nothing is cut: the new line goes to the very end of the
// file. An empty kind still gets its bar.
TEST_F(CatalogueFileTest, CtrlZEarlierHidesTheRestButStays) {
    const QByteArray before = "a|b\r\n\x1a" + QByteArray(200, 'x') + "\r\n";
    folder.write(catalogueFileName, before);
    EXPECT_EQ(loadCatalogue(folder.data()).size(), 1u);
    EXPECT_TRUE(addCatalogueEntry(folder.data(), "x", ""));
    EXPECT_EQ(folder.read(catalogueFileName), before + "x|\r\n");
}

TEST_F(CatalogueFileTest, LastLineWithoutItsEndStillGetsAFreshLine) {
    folder.write(catalogueFileName, "a|b");
    EXPECT_TRUE(addCatalogueEntry(folder.data(), "c", "d"));
    EXPECT_EQ(folder.read(catalogueFileName), QByteArray("a|b\r\nc|d\r\n"));
    // The lone LF is text, so the line is still open and gets a CR LF of its own. In the last case
    // the lone CR has already ended the line and nothing is put in between.
    folder.write(catalogueFileName, "a|b\n");
    EXPECT_TRUE(addCatalogueEntry(folder.data(), "c", "d"));
    EXPECT_EQ(folder.read(catalogueFileName), QByteArray("a|b\n\r\nc|d\r\n"));
    folder.write(catalogueFileName, "a|b\r");
    EXPECT_TRUE(addCatalogueEntry(folder.data(), "c", "d"));
    EXPECT_EQ(folder.read(catalogueFileName), QByteArray("a|b\rc|d\r\n"));
}

TEST_F(CatalogueFileTest, ReadOnlyCatalogueLoadsButRefusesNewEntries) {
    folder.write(catalogueFileName, "a|b\r\n");
    // Root is not bound by permission bits, so the saves run in an unprivileged child; ReadOther
    // keeps the file readable there if the child is not its owner.
    QFile::setPermissions(folder.path() + "/items.txt", QFileDevice::ReadOwner | QFileDevice::ReadOther);
    const ChildLimits unprivileged{.unprivileged = true};
    const auto loadsOneEntry = [&] {
        // A failed EXPECT in a child process would not count in this one, so a wrong size is
        // thrown and comes back as text.
        if (loadCatalogue(folder.data()).size() != 1)
            throw EInOutError(EInOutError::Kind::Other, 999);
    };
    EXPECT_EQ(failureInChild(loadsOneEntry, unprivileged), "");
    EXPECT_EQ(failureInChild([&] { addCatalogueEntry(folder.data(), "c", "d"); }, unprivileged), "File access denied");
    // This entry is present in another case, so nothing has to be written and the missing right
    // does not matter.
    EXPECT_EQ(failureInChild([&] { addCatalogueEntry(folder.data(), "a", "B"); }, unprivileged), "");
    EXPECT_EQ(folder.read(catalogueFileName), QByteArray("a|b\r\n"));
}

TEST_F(CatalogueFileTest, AnEntryAnotherCopyAddedIsFoundAtTheNextSave) {
    EXPECT_TRUE(addCatalogueEntry(folder.data(), "a", "b"));
    folder.write(catalogueFileName, folder.read(catalogueFileName) + "x|Y\r\n");
    EXPECT_FALSE(addCatalogueEntry(folder.data(), "X", "y"));
    EXPECT_EQ(folder.read(catalogueFileName), QByteArray("a|b\r\nx|Y\r\n"));
}

TEST_F(CatalogueFileTest, AFileEditedToTheSameSizeIsReadAgain) {
    EXPECT_TRUE(addCatalogueEntry(folder.data(), "a", "b"));
    EXPECT_TRUE(addCatalogueEntry(folder.data(), "c", "d"));
    QThread::msleep(20); // past the file system's clock tick, as any edit by hand is
    // Both contents are 10 bytes long, so the size alone does not show the edit. Entries
    // remembered from before would make c|d look present and q|q look new.
    folder.write(catalogueFileName, "q|q\r\nc|x\r\n");
    EXPECT_TRUE(addCatalogueEntry(folder.data(), "c", "d"));
    EXPECT_FALSE(addCatalogueEntry(folder.data(), "Q", "Q"));
    EXPECT_EQ(folder.read(catalogueFileName), QByteArray("q|q\r\nc|x\r\nc|d\r\n"));
}

TEST_F(CatalogueFileTest, ShortWriteIsDiskFullAndLeavesNoTornLine) {
    folder.write(catalogueFileName, "a|b\r\n");
    // The file holds 5 bytes and the new line needs 104, so at most 45 of them fit under the limit
    // of 50. That part has to be taken back, or the next entry would be joined to it.
    EXPECT_EQ(failureInChild([&] { addCatalogueEntry(folder.data(), QByteArray(100, 'c'), "d"); },
                             ChildLimits{.fileSizeLimit = 50}),
              "Disk full");
    EXPECT_EQ(folder.read(catalogueFileName), QByteArray("a|b\r\n"));
    EXPECT_TRUE(addCatalogueEntry(folder.data(), "e", "f"));
    EXPECT_EQ(folder.read(catalogueFileName), QByteArray("a|b\r\ne|f\r\n"));
}

TEST_F(CatalogueFileTest, ShortWriteIntoANewFileLeavesNoFile) {
    // The line needs 10 bytes and 3 fit. The file this save created must go again, as there was
    // none before.
    EXPECT_EQ(failureInChild([&] { addCatalogueEntry(folder.data(), cp1251("Нов"), cp1251("Диск")); },
                             ChildLimits{.fileSizeLimit = 3}),
              "Disk full");
    EXPECT_FALSE(folder.exists(catalogueFileName));
    EXPECT_EQ(loadCatalogue(folder.data()).size(), 0u);
    EXPECT_TRUE(addCatalogueEntry(folder.data(), cp1251("Нов"), cp1251("Диск")));
}

// The entries below hold views into these texts, so the texts must be defined first and live as
// long; objects in one source file are initialised in the order they are defined.
const QByteArray newTexts[] = {cp1251("Първа нова"), cp1251("Диск"), cp1251("Втора нова"), cp1251("Книга")};
const std::vector<CatalogueEntry> newEntries = {{newTexts[0], newTexts[1]}, {newTexts[2], newTexts[3]}};
const QByteArray newTitles = cp1251("Първа нова|Диск\r\nВтора нова|Книга\r\n");

// A catalogue's lines on disk are added, whatever a status call after their flush answers.
TEST(CatalogueStatusTest, LinesOnDiskAreSaidAddedWhateverAStatusCallAnswers) {
    for (int after = 0; after < 20; ++after) {
        // A new folder for each round, or the entries added in an earlier one would be found as
        // present.
        WorkFolder folder;
        const QByteArray catalogue = cp1251("Стара|Диск\r\n");
        folder.write(catalogueFileName, catalogue);
        failNextSystemCall(SystemCall::Status, EIO, 1, after);
        // Stays -1 when the call throws, which tells a failure from any returned count.
        qsizetype added = -1;
        const QString failure = failureText([&] { added = addCatalogueEntries(folder.data(), newEntries); });
        // Cleared before the file is read, so that a fault not yet used up cannot hit the test's
        // own calls.
        clearFaults();
        // Two outcomes are allowed: both lines on disk and 2 returned, or an error and the file as
        // it was. An error reported with the lines already written would fail here.
        if (failure.isEmpty())
            EXPECT_EQ(folder.read(catalogueFileName), catalogue + newTitles) << after;
        else
            EXPECT_EQ(folder.read(catalogueFileName), catalogue) << after << failure.toStdString();
        EXPECT_TRUE(failure.isEmpty() ? added == 2 : added == -1) << after;
    }
}

} // namespace
