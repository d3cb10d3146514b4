// The smaller rules of the controller: which window is Spotify's, which title names a
// playing track, the search link, the debug listing's line and the harvest's rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/debug_listing.h"
#include "core/harvest_rules.h"
#include "core/ranking.h"
#include "core/search_link.h"
#include "core/spotify_window.h"
#include "core/word_sets.h"
#include "fake_windows_api.h"

namespace kiru {
namespace {

// Both slash directions separate folders, and only the last extension goes. "Spotify.Launcher.exe"
// therefore keeps "spotify.launcher" and does not equal "spotify", the stem that marks the real
// application.
TEST(ExecutableStem, DirectoryAndLastExtensionGoAndLettersAreLowered) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Program Files\\Spotify\\Spotify.exe", "spotify"},
        {"/opt/spotify/SPOTIFY", "spotify"},
        {"Spotify.Launcher.exe", "spotify.launcher"},
        {"C:/x\\y/spotify.EXE", "spotify"},
        // A leading dot starts the name, it is no extension.
        {".spotify", ".spotify"},
        {"C:\\apps\\.Spotify", ".spotify"},
        {"", ""},
    };
    for (const auto& [path, stem] : cases) EXPECT_EQ(executable_stem(path), stem) << path;
}

// A title counts when it has text on both sides of " - " and does not begin with "Spotify" in any
// letter case. Surrounding whitespace is ignored first, otherwise the title with the leading
// U+3000 would pass as an artist called Spotify.
TEST(PlayingTitle, ArtistDashTitleButNotSpotifysOwnTitles) {
    const std::pair<const char*, bool> cases[] = {
        {"Arijit Singh - Tum Hi Ho", true},
        {"  Pritam - Kesariya \t", true},
        {"Spotify Premium", false},
        {"Spotify - Home", false},
        {"SPOTIFY Free - x", false},
        {"\xE3\x80\x80Spotify - Home", false},  // U+3000 is whitespace to the host too
        {"Advertisement", false},
        {" - ", false},
        {"", false},
    };
    for (const auto& [title, playing] : cases) EXPECT_EQ(is_playing_title(title), playing) << title;
}

// Windows 1 to 4 each miss one condition, while 5 and 6 both qualify, so the result also shows
// that the earlier window wins.
TEST(SpotifyWindow, TheFirstVisibleChromeWindowOfTheSpotifyProcessWithATitle) {
    testing::FakeWindowsApi api;
    api.windows = {{1, "Chrome_WidgetWin_1", "Spotify", 5, false},   // hidden
                   {2, "Chrome_WidgetWin_1", "", 5},                 // no title
                   {3, "Chrome_WidgetWin_1", "Docs", 6},             // another Chrome application
                   {4, "Chrome_WidgetWin_1", "Unknown process", 9},  // its image cannot be read
                   {5, "Chrome_WidgetWin_1", "Spotify Premium", 5},
                   {6, "Chrome_WidgetWin_1", "Spotify Free", 5}};
    // Process 9 is left out on purpose: window 4 must be skipped without ending the search, since
    // the right window comes after it.
    api.images = {{5, "C:\\Users\\a\\Spotify.exe"}, {6, "C:\\chrome.exe"}};
    auto found = find_spotify_window(api);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->handle, 5u);
    EXPECT_EQ(found->title, "Spotify Premium");

    // Removes windows 5 and 6, at indexes 4 and 5. Only the four unsuitable ones remain, and the
    // answer must be empty rather than a nearest match.
    api.windows.erase(api.windows.begin() + 4, api.windows.end());
    EXPECT_FALSE(find_spotify_window(api));
}

// Encoding works on UTF-8 bytes with upper-case hex digits, so the two bytes of an accented e
// become %C3%A9. A space is %20 and not a plus sign, and a literal plus becomes %2B. An empty
// query leaves just the prefix.
TEST(SearchLink, PercentEncodesAllButUnreservedCharactersAndTheSlash) {
    const std::pair<const char*, const char*> cases[] = {
        {"tum hi ho", "spotify:search:tum%20hi%20ho"},
        {"AC/DC - Back", "spotify:search:AC/DC%20-%20Back"},
        {"Beyonc\xC3\xA9_x.y~", "spotify:search:Beyonc%C3%A9_x.y~"},
        {"Rock'n'Roll & #1?", "spotify:search:Rock%27n%27Roll%20%26%20%231%3F"},
        {"a+b%c", "spotify:search:a%2Bb%25c"},
        {"", "spotify:search:"},
    };
    for (const auto& [query, link] : cases) EXPECT_EQ(spotify_search_link(query), link) << query;
}

// The score is right-aligned in eight characters with one decimal, and the type is padded to eight
// and followed by a space. 7.25 is exact in binary, and the tie goes to the even digit, giving
// 7.2.
TEST(DebugListing, ScoreTypeAndTitleInTheirColumns) {
    EXPECT_EQ(debug_listing_line(100.0, "track", "Tum Hi Ho"), "[Spotify]   100.0 track    Tum Hi Ho");
    EXPECT_EQ(debug_listing_line(-999.0, "playlist", "x"), "[Spotify]  -999.0 playlist x");
    EXPECT_EQ(debug_listing_line(7.25, "podcasts", ""), "[Spotify]     7.2 podcasts ");
    std::string long_title;
    // 70 characters of three bytes make 210 bytes. The expected 180 bytes are 60 whole characters,
    // so the limit counts characters; a limit of 60 bytes would leave only 20 of them.
    for (int i = 0; i < 70; ++i) long_title += "\xE0\xA4\xA4";  // a three-byte character
    EXPECT_EQ(debug_listing_line(1, "album", long_title),
              "[Spotify]     1.0 album    " + long_title.substr(0, 180));
}

struct Item {
    const char* control_type;
    const char* name;
};

struct Page {
    const char* name;
    std::vector<Item> items;
    std::vector<std::string> rows;  // "title|kind|links" for each row
};

// Plays the part of the harvest's caller: it feeds the items to one RowRules in page order and
// applies each decision to the newest row. The three vectors grow together, one entry per row.
std::vector<std::string> rows_of(const std::vector<Item>& items) {
    harvest::RowRules rules;
    std::vector<std::string> rows;
    std::vector<std::string> kinds, links;
    for (const Item& item : items) {
        harvest::Decision decision = rules.next(item.control_type, item.name);
        switch (decision.step) {
            case harvest::Step::StartRow:
                // A row starts as a track and stays one unless a later SetKind replaces the kind.
                rows.push_back(decision.title);
                kinds.push_back("track");
                links.emplace_back();
                break;
            case harvest::Step::AddLink:
                // AddLink and SetKind use back(), which needs an existing row. The rules must
                // answer Ignore until the first StartRow, as the page NothingBeforeTheFirstRow
                // verifies.
                links.back() += std::string(links.back().empty() ? "" : ",") + item.name;
                break;
            case harvest::Step::SetKind: kinds.back() = std::string(decision.kind); break;
            case harvest::Step::Ignore: break;
        }
    }
    // The parts are joined only after the last item, because links and kind can still change while
    // a row is open.
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] += "|" + kinds[i] + "|" + links[i];
    return rows;
}

// GoogleTest finds this function by the argument's type, so it has to stay in the namespace of
// Page. A failure then shows the page's name instead of the raw bytes of the struct.
void PrintTo(const Page& page, std::ostream* out) { *out << page.name; }

class HarvestRulesTest : public ::testing::TestWithParam<Page> {};

TEST_P(HarvestRulesTest, RowsOfAPage) { EXPECT_EQ(rows_of(GetParam().items), GetParam().rows); }

// A title needs two characters, so "Play x" starts nothing and "Play xy" does; "Play" is
// case-sensitive. A link equal to the row's title is dropped, as Bb is. Empty links use up none of
// the six places, and the count begins again with each row. The first recognised label fixes the
// kind: after PROFILE gives artist, Album changes nothing. A label without the bullet, or one on a
// Text item, leaves the row a track. Page names become test names, so they must be unique and
// contain only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Pages, HarvestRulesTest,
    ::testing::Values(
        Page{"PlayButtonStartsARow", {{"Button", "Play    Tum Hi Ho  "}}, {"Tum Hi Ho|track|"}},
        Page{"ButtonsThatStartNoRow",
             {{"Button", "Play Now"}, {"Button", "Play x"}, {"Button", "play Tum"}, {"Button", "Play xy"}},
             {"xy|track|"}},
        Page{"NothingBeforeTheFirstRow",
             {{"Hyperlink", "Before"},
              {"DataItem", "Album \xE2\x80\xA2 2019"},
              {"Button", "Play Bb"},
              {"Hyperlink", "Bb"},
              {"Hyperlink", "Artist"}},
             {"Bb|track|Artist"}},
        Page{"AtMostSixLinksNoneEmpty",
             {{"Button", "Play Song"},
              {"Hyperlink", ""},
              {"Hyperlink", "1"},
              {"Hyperlink", "2"},
              {"Hyperlink", "3"},
              {"Hyperlink", "4"},
              {"Hyperlink", "5"},
              {"Hyperlink", "6"},
              {"Hyperlink", "7"}},
             {"Song|track|1,2,3,4,5,6"}},
        Page{"EachRowHasItsOwnSixLinks",
             {{"Button", "Play One"},
              {"Hyperlink", "a"},
              {"Hyperlink", "b"},
              {"Hyperlink", "c"},
              {"Hyperlink", "d"},
              {"Button", "Play Two"},
              {"Hyperlink", "e"},
              {"Hyperlink", "f"},
              {"Hyperlink", "g"},
              {"Hyperlink", "h"}},
             {"One|track|a,b,c,d", "Two|track|e,f,g,h"}},
        Page{"TheFirstKindLabelDecides",
             {{"Button", "Play One"},
              {"DataItem", "  PROFILE  \xE2\x80\xA2 x"},
              {"DataItem", "Album \xE2\x80\xA2 x"},
              {"Button", "Play Two"},
              {"DataItem", "Episode \xE2\x80\xA2 Show"},
              {"Button", "Play Three"},
              {"DataItem", "Artist"},
              {"Text", "Album \xE2\x80\xA2 x"}},
             {"One|artist|", "Two|podcast|", "Three|track|"}}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace kiru

namespace kiru::ranking {
namespace {

// A row given as tokens, recording what the score read of it.
struct TokenRow {
    // The views do not own their text, so whatever they point to must outlive the row; the tests
    // use string literals.
    std::vector<std::string_view> title, links;
    double penalty = 0, adjustment = 0;
    // Holds the parts in the order they were asked for, so a test can tell which ones row_score
    // left unread.
    std::vector<std::string> read = {};

    const std::vector<std::string_view>& title_tokens() { return give(title, "title"); }
    const std::vector<std::string_view>& link_tokens() { return give(links, "links"); }
    double position_penalty() { return give(penalty, "pos"); }
    double type_adjustment() { return give(adjustment, "type"); }

    template <typename Value>
    const Value& give(const Value& value, const char* part) {
        read.push_back(part);
        return value;
    }
};

TEST(RowScore, ContentMinusPositionPlusTypeReadOnlyAsFarAsNeeded) {
    const std::vector<std::string_view> query{"tum", "hi", "ho"};
    TokenRow row{{"tum", "hi", "ho", "lofi"}, {"arijit"}, 1.2 * 3, -12, {}};
    EXPECT_DOUBLE_EQ(row_score(query, row), 100.0 - 22.0 - 3.6 - 12.0);
    EXPECT_EQ(row.read, (std::vector<std::string>{"title", "links", "pos", "type"}));

    for (auto [query_set, title] :
         {std::pair{query, std::vector<std::string_view>{}},
          std::pair{std::vector<std::string_view>{}, std::vector<std::string_view>{"x"}}}) {
        TokenRow bare{title, {}, 0, 0, {}};
        EXPECT_EQ(row_score(query_set, bare), kCannotCompare);
        EXPECT_EQ(bare.read, std::vector<std::string>{"title"});
    }
}

// A row whose position cannot be read: nothing after it is read, and the failure passes on.
TEST(RowScore, AFailedReadStopsTheScoreAndPassesOn) {
    struct FailingPosition : TokenRow {
        double position_penalty() {
            read.push_back("pos");
            throw std::runtime_error("no pos");
        }
    };
    FailingPosition row{{{"tum"}, {}, 0, 0, {}}};
    EXPECT_THROW(row_score(std::vector<std::string_view>{"tum"}, row), std::runtime_error);
    EXPECT_EQ(row.read, (std::vector<std::string>{"title", "links", "pos"}));
}

TEST(ContentScore, AWordOfThreeCharactersOrFewerIsCoveredOnlyByAnEqualWord) {
    struct Case {
        std::vector<std::string_view> query, title, links;
        double score;
    };
    // An uncovered or merely similar title word costs 2. "tumh" is covered by "tumhi", both being
    // longer than three characters, yet "tumhi" still costs 2 because it is not equal, so with
    // "sang" the score is 100 - 4 = 96. "arij" among the links covers "arijit", and only "hits" is
    // charged, giving 98.
    const Case cases[] = {
        {{"tum"}, {"tumhi", "sang"}, {}, 0.0 - 2.0 * 2},    {{"tumhi"}, {"tum"}, {}, 0.0 - 2.0},
        {{"tum"}, {"sang"}, {"tumhi"}, 0.0 - 2.0},          {{"ho"}, {"hona"}, {}, 0.0 - 2.0},
        {{"tumh"}, {"tumhi", "sang"}, {}, 100.0 - 2.0 * 2}, {{"arijit"}, {"hits"}, {"arij"}, 100.0 - 2.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(content_score(c.query, c.title, c.links), c.score) << c.query[0] << " in " << c.title[0];
}

// The rule word by word, as it reads: every request word against every row word.
double content_score_as_the_rule_reads(const std::vector<std::string_view>& query,
                                       const std::vector<std::string_view>& title,
                                       const std::vector<std::string_view>& links) {
    auto begins = [](std::string_view text, std::string_view prefix) {
        // substr stops at the end of the text, so a text shorter than the prefix compares unequal
        // instead of reading past its end.
        return text.substr(0, prefix.size()) == prefix;
    };
    // Links can cover a query word just as title words can, but the penalties further down look at
    // the title alone.
    std::vector<std::string_view> row = title;
    row.insert(row.end(), links.begin(), links.end());
    std::size_t covered = 0;
    for (std::string_view w : query) {
        for (std::string_view x : row) {
            if (w == x || (w.size() > 3 && x.size() > 3 && (begins(x, w) || begins(w, x)))) {
                ++covered;
                // A query word counts once however many row words match it, which keeps the
                // covered share at 1 or below.
                break;
            }
        }
    }
    std::size_t plain = 0, variants = 0;
    for (std::string_view x : title) {
        // Only an equal query word spares a title word its penalty; sharing a beginning is not
        // enough. A word repeated in the title is charged each time.
        if (std::find(query.begin(), query.end(), x) != query.end()) continue;
        ++(vocabulary::is_variant(x) ? variants : plain);
    }
    // The query must not be empty, because its size is the divisor. The steps also keep a fixed
    // order: the test compares doubles exactly, and another order could round differently.
    double score = 100.0 * (static_cast<double>(covered) / static_cast<double>(query.size()));
    score -= 2.0 * static_cast<double>(plain);
    score -= 22.0 * static_cast<double>(variants);
    return score;
}

TEST(ContentScore, LongRequestsAndTitlesScoreAsTheWordByWordRule) {
    // Words made of few letters, so that equal words, words that begin others (both ways,
    // at every length around the 3-character limit) and version words all come up often.
    std::mt19937 random(20261225);
    // The pool owns the text of every view handed out below, so it must be complete before words
    // is first called; growing it later could move the strings.
    std::vector<std::string> pool = {"lofi", "remix", "live", "slowed", "version", "8d"};
    for (int i = 0; i < 400; ++i) {
        std::string word(std::uniform_int_distribution<int>(1, 9)(random), 'a');
        for (char& c : word) c = static_cast<char>('a' + std::uniform_int_distribution<int>(0, 2)(random));
        pool.push_back(word);
    }
    // Draws with replacement, so titles and links can contain the same word several times.
    auto words = [&](std::size_t count) {
        std::vector<std::string_view> out;
        for (std::size_t i = 0; i < count; ++i)
            out.push_back(pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)]);
        return out;
    };
    for (const std::size_t size : {1u, 2u, 5u, 30u, 300u, 3000u}) {
        for (int round = 0; round < 20; ++round) {
            std::vector<std::string_view> query;
            // The query passes through make_token_set because each of its words should count once
            // towards coverage. At least one word is drawn, so the set is not empty and the
            // division is defined.
            make_token_set(words(std::uniform_int_distribution<std::size_t>(1, size)(random)), query);
            const auto title = words(std::uniform_int_distribution<std::size_t>(1, size)(random));
            // The link count may be 0, and for size 1 it must be, since size / 2 is 0.
            const auto links = words(std::uniform_int_distribution<std::size_t>(0, size / 2)(random));
            ASSERT_EQ(content_score(query, title, links), content_score_as_the_rule_reads(query, title, links))
                << size << " words, round " << round;
        }
    }
}

TEST(TokenSet, EachTokenOnceInFirstSeenOrder) {
    std::vector<std::string> tokens;
    // 7919 and 1237 share no factor, so the first 1237 values of i give every remainder from 0 to
    // 1236 once, in a scattered order, and later ones repeat them. With the empty token that makes
    // 1238 distinct tokens.
    for (int i = 0; i < 5000; ++i) tokens.push_back(std::to_string(i * 7919 % 1237));
    tokens.push_back("");
    tokens.push_back("");
    // The views are made after the last push_back, as growth of tokens could move the strings they
    // point to.
    const std::vector<std::string_view> views(tokens.begin(), tokens.end());
    std::vector<std::string_view> expected;
    for (std::string_view token : views) {
        if (std::find(expected.begin(), expected.end(), token) == expected.end()) expected.push_back(token);
    }
    // The output starts with an old entry to show that make_token_set replaces its content rather
    // than appending to it.
    std::vector<std::string_view> set{"left over"};
    make_token_set(views, set);
    EXPECT_EQ(set, expected);
    EXPECT_EQ(set.size(), 1238u);
}

// Runs the two steps in the order they need: kind_rule turns the requested kind into a rule, then
// kind_adjustment applies that rule to the row's type. Each callback returns whether the
// comparison could be made and puts its outcome in equal.
double adjustment_for(std::string_view kind, std::string_view type) {
    // The enumerator's value is used as an index, so kNameTexts must list its texts in the order
    // of Name.
    auto text_of = [](Name name) { return kNameTexts[static_cast<std::size_t>(name)]; };
    auto kind_equals = [&](Name name, bool& equal) {
        equal = kind == text_of(name);
        return true;
    };
    auto type_equals = [&](Name name, bool& equal) {
        equal = type == text_of(name);
        return true;
    };
    auto type_is_kind = [&](bool& equal) {
        equal = type == kind;
        return true;
    };
    KindRule rule;
    EXPECT_TRUE(kind_rule(kind_equals, rule));
    double adjustment = 0;
    EXPECT_TRUE(kind_adjustment(rule, type_equals, type_is_kind, adjustment));
    return adjustment;
}

TEST(KindAdjustment, WhatEachKindAsksOfARowsType) {
    struct Case {
        const char* kind;
        const char* type;
        double adjustment;
    };
    // A named kind costs 60 for any other type, and "song" accepts "track". Under "auto" the cost
    // depends on the type, up to 35 for a podcast. Comparison is case-sensitive: "Track" is no
    // track, and the kind "Song" is unknown and scores like "auto". Two empty texts are equal yet
    // still cost 35.
    const Case cases[] = {
        {"song", "track", 0},     {"song", "album", -60},   {"track", "track", 0},  {"track", "Track", -60},
        {"artist", "artist", 0},  {"artist", "track", -60}, {"album", "album", 0},  {"playlist", "album", -60},
        {"auto", "track", 0},     {"auto", "artist", -3},   {"auto", "album", -12}, {"auto", "playlist", -18},
        {"auto", "podcast", -35}, {"Song", "track", 0},     {"Song", "album", -12}, {"", "", -35},
    };
    for (const Case& c : cases) EXPECT_EQ(adjustment_for(c.kind, c.type), c.adjustment) << c.kind << "/" << c.type;
}

TEST(KindAdjustment, AFailedComparisonStopsTheRule) {
    int compared = 0;
    KindRule rule = KindRule::ByType;
    // Returning false means that the comparison itself failed, not that the texts differ. The rule
    // has to give up at once, so exactly one call is counted.
    auto failing = [&](Name, bool&) {
        ++compared;
        return false;
    };
    EXPECT_FALSE(kind_rule(failing, rule));
    EXPECT_EQ(compared, 1);

    double adjustment = 7;
    // Answers "not equal" until it is asked about Album and fails there, so the failure comes
    // after the rule has already made progress.
    auto fails_at_album = [](Name name, bool& equal) {
        equal = false;
        return name != Name::Album;
    };
    EXPECT_FALSE(kind_adjustment(
        KindRule::ByType, fails_at_album, [](bool&) { return true; }, adjustment));
    // The starting 7 must survive: a failed rule leaves the caller's value alone instead of
    // storing a partial result.
    EXPECT_EQ(adjustment, 7);
}

// The choice: the first row with the highest score; a tie or a score that compares with
// nothing (NaN) never replaces the row chosen so far.
TEST(FirstBest, TheFirstRowWithTheHighestScore) {
    const double nan = std::nan("");
    struct Case {
        std::vector<double> scores;
        std::size_t chosen;
    };
    // The first row is taken whatever its score, even NaN, and since 5 > NaN is false, {nan, 5}
    // stays at row 0. In {50, nan, 60} the NaN is passed over and 60 wins. Two equal scores of 90
    // keep the earlier row.
    const Case cases[] = {
        {{90}, 0},          {{10, 90, 90}, 1},           {{kCannotCompare, kCannotCompare}, 0},
        {{-5, -1, -3}, 1},  {{50, nan, 60}, 2},          {{nan, 5}, 0},
        {{40, 40.0001}, 1}, {{kCannotCompare, -998}, 1},
    };
    for (const Case& c : cases) {
        FirstBest best;
        // Starts at an index that no row has, so a FirstBest that accepts nothing cannot look like
        // a choice of row 0.
        std::size_t chosen = c.scores.size();
        for (std::size_t row = 0; row < c.scores.size(); ++row)
            if (best.better(c.scores[row])) chosen = row;
        EXPECT_EQ(chosen, c.chosen) << ::testing::PrintToString(c.scores);
    }
}

// A walked row's score from its UTF-8 texts: the normal forms are made from the code points
// as the host holds them (a capital dotted I lowers to "i" and a combining dot, a lone
// surrogate is no letter), the links cover words, the position and the kind as for host rows.
TEST(WalkedRowScore, TheRuleOfHostRowsOnTheWalksOwnTexts) {
    struct Case {
        const char* query;
        const char* kind;
        const char* title;
        std::vector<std::string> links;
        const char* type;
        std::size_t position;
        double score;
    };
    // Each position costs 1.2, so position 2 takes off 2.4, and an album at position 1 under
    // "auto" scores 100 - 1.2 - 12 = 86.8. "arijit" is covered by the link "Arijit Singh", and the
    // bullet beside it adds no word. An empty query, or a title that is only a bullet, has no
    // words to compare and gives kCannotCompare.
    const Case cases[] = {
        {"tum hi ho", "auto", "Tum Hi Ho", {}, "track", 0, 100},
        {"tum hi ho", "auto", "TUM H\xC4\xB0 HO", {}, "track", 0, 100},
        {"tum hi ho", "auto", "\xED\xA0\x80Tum Hi Ho", {}, "track", 2, 100 - 2.4},
        {"tum hi ho arijit", "auto", "Tum Hi Ho", {"Arijit Singh", "\xE2\x80\xA2"}, "track", 0, 100},
        {"tum hi ho", "auto", "Tum Hi Ho (Remix)", {}, "track", 0, 100 - 22},
        {"tum hi ho", "auto", "Tum Hi Ho", {}, "album", 1, 100 - 1.2 - 12},
        {"tum hi ho", "song", "Tum Hi Ho", {}, "album", 0, 100 - 60},
        {"tum hi ho", "album", "Tum Hi Ho", {}, "album", 0, 100},
        {"", "auto", "Tum Hi Ho", {}, "track", 0, kCannotCompare},
        {"tum", "auto", "\xE2\x80\xA2", {}, "track", 0, kCannotCompare},
    };
    // One RowForms serves all the cases, so words left from an earlier row must not affect the
    // next score.
    RowForms forms;
    for (const Case& c : cases) {
        Query query(c.query, c.kind);
        // The comparison allows a few units in the last place, because fractions such as 1.2 are
        // not exact in binary and the scorer may subtract in another order than the expected
        // value.
        EXPECT_DOUBLE_EQ(row_score(query, c.title, c.links, c.type, c.position, forms), c.score)
            << c.query << " / " << c.title;
    }
}

// Refused links fail the score where the links are read: not for a row that cannot be
// compared (read no further than its title), as the host's _rank reads a row.
TEST(WalkedRowScore, RefusedLinksFailWhereTheLinksAreRead) {
    struct Refused {};
    const std::exception_ptr refused = std::make_exception_ptr(Refused{});
    RowForms forms;
    Query query("tum hi ho", "auto");
    EXPECT_THROW(row_score(query, "Tum Hi Ho", {"Aashiqui 2"}, "track", 0, forms, refused), Refused);
    EXPECT_DOUBLE_EQ(row_score(query, "\xE2\x80\xA2", {"Aashiqui 2"}, "track", 0, forms, refused), kCannotCompare);
    Query nothing("", "auto");
    EXPECT_DOUBLE_EQ(row_score(nothing, "Tum Hi Ho", {"Aashiqui 2"}, "track", 0, forms, refused), kCannotCompare);
}

}  // namespace
}  // namespace kiru::ranking
