// How one walk over the Spotify window's elements becomes result rows: each playable row
// starts with a button "Play <title>", followed by its links and data items, one of which
// may carry the row's kind before a bullet ("Album • 2019").
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui_automation.h"

namespace kiru::harvest {

enum class Step {
    Ignore,    // not part of any row
    StartRow,  // a new row, titled `title`, whose play button is this element
    AddLink,   // the element's name is one more link of the current row
    SetKind,   // the current row's type becomes `kind`
};

struct Decision {
    Step step = Step::Ignore;
    std::string title;      // for StartRow
    std::string_view kind;  // for SetKind
};

// Fed the elements in tree order, with their control type and name (UTF-8); remembers
// only what it needs of the current row.
class RowRules {
public:
    Decision next(std::string_view control_type, std::string_view name);

private:
    bool has_row_ = false;
    std::string title_;
    std::size_t links_ = 0;
    bool is_track_ = true;
};

// Where a walk's rows go: the host builds its own row objects. Its failures pass on.
class RowSink {
public:
    virtual ~RowSink() = default;
    // A new row, titled `title`, whose play button is `button`; later calls are about it.
    virtual void start_row(const std::string& title, const platform::Element& button) = 0;
    // One more link of the current row: `link`'s name, which was just read as `name`.
    virtual void add_link(const platform::Element& link, std::string_view name) = 0;
    virtual void set_kind(std::string_view kind) = 0;
};

// A row's type until a kind label says otherwise.
inline constexpr std::string_view kDefaultType = "track";

// One result row as the walk found it: what the ranking reads and the play button to press.
struct Row {
    std::string title;
    std::string_view type = kDefaultType;  // one of the vocabulary's texts
    std::vector<std::string> links;        // the link names, in tree order
    std::size_t position = 0;              // its place among the rows, from 0
    platform::Element button;
    // What ranking the row fails with when it reads the links: a link the host gave in a form
    // its own ranking refuses (a name that is a subclass of its text type). Null for most rows.
    std::exception_ptr refused_links;
};

// The sink that keeps the rows in C++, for a command that never hands them to the host.
class RowList final : public RowSink {
public:
    void start_row(const std::string& title, const platform::Element& button) override;
    void add_link(const platform::Element& link, std::string_view name) override;
    void set_kind(std::string_view kind) override;
    // The current row's links are refused with `failure` (the first refusal stays).
    void refuse_links(std::exception_ptr failure);
    std::vector<Row> take() { return std::move(rows_); }

private:
    std::vector<Row> rows_;
};

// One walk over every element below `window`, in tree order, fed through RowRules into
// `rows`. An element that cannot be read (an ordinary failure of its control type or its
// name: it vanished) is skipped; a malformed answer's cause, a failure to list the elements
// and any failure that is not ordinary pass on.
void collect(platform::UiAutomation& automation, const platform::Element& window, RowSink& rows);

// Whether a button name is a per-row play button of the readiness count: "Play " and at
// least two more characters. ("Play Now" counts here although it starts no row.)
bool counts_as_play_button(std::string_view name);

}  // namespace kiru::harvest
