// The harvest's walk through the UI Automation layer: which failures of a read skip the
// element, which pass on, and what reaches the rows.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/harvest_rules.h"

namespace kiru::harvest {
namespace {

using platform::CallError;
using Kind = CallError::Kind;

// How one read of an element goes.
enum class Read { Fine, Vanished, Interrupted, Malformed };

// How each of the two reads ends is set separately, so a test can let the control type through and
// fail only the name. Both succeed unless told otherwise.
struct TreeElement : platform::UiElement {
    TreeElement(std::string type, std::string text, Read type_how = Read::Fine, Read name_how = Read::Fine)
        : control_type(std::move(type)), name(std::move(text)), control_type_read(type_how), name_read(name_how) {}
    std::string control_type, name;
    Read control_type_read, name_read;
};

// The cause a malformed answer carries: what the layer's caller must end up with.
struct LayerCause : CallError {
    // A type of its own lets EXPECT_THROW tell this very exception from another CallError of the
    // same kind. A copy thrown on as a plain CallError would no longer match.
    LayerCause() : CallError(Kind::Ordinary, "element name must be str, not int") {}
};

// A flat tree below one window; the reads fail as each element says.
struct TreeUiAutomation : platform::UiAutomation {
    std::vector<std::shared_ptr<TreeElement>> elements;
    std::optional<Kind> listing_throws;
    std::vector<std::string> reads;  // "type <name>" / "name <name>", in order

    platform::Element window(platform::WindowHandle) override { return nullptr; }
    void for_each_descendant(const platform::Element&,
                             const std::function<void(const platform::Element&)>& visit) override {
        // Thrown before the first visit, so a failed listing cannot leave a row behind.
        if (listing_throws) throw CallError(*listing_throws, "the window cannot be read");
        // By index, as a layer that reads the tree out while it is walked: what a visit
        // changes shows in the rest of the walk.
        for (std::size_t i = 0; i < elements.size(); ++i) {
            // Holds its own reference to the element. A visit may append to `elements`, which can
            // reallocate the vector and would leave a reference into it dangling.
            platform::Element element = elements[i];
            visit(element);
        }
    }
    std::vector<platform::Element> descendants(const platform::Element&, std::string_view) override {
        ADD_FAILURE() << "the walk lists every element";
        return {};
    }
    std::string control_type(const platform::Element& element) override {
        const auto& tree = as_tree(element);
        read("type", tree, tree.control_type_read);
        return tree.control_type;
    }
    std::string name(const platform::Element& element) override {
        const auto& tree = as_tree(element);
        read("name", tree, tree.name_read);
        return tree.name;
    }
    void invoke(const platform::Element&) override { ADD_FAILURE() << "the walk presses nothing"; }
    void click(const platform::Element&) override { ADD_FAILURE() << "the walk presses nothing"; }

private:
    static const TreeElement& as_tree(const platform::Element& element) {
        // An unchecked downcast: only members of `elements` may come here. The window that walk()
        // passes is null and must not be read.
        return static_cast<const TreeElement&>(*element);
    }
    void read(const char* what, const TreeElement& element, Read how) {
        // Logged before the outcome is decided, so a read that throws shows in `reads` too.
        reads.push_back(std::string(what) + " " + element.name);
        switch (how) {
            case Read::Fine: return;
            case Read::Vanished: throw CallError(Kind::Ordinary, "the element is gone");
            case Read::Interrupted: throw CallError(Kind::NotOrdinary, "KeyboardInterrupt");
            // The cause is really thrown and caught, because std::current_exception() gives a null
            // pointer outside a handler. The pointer taken here keeps the exception's LayerCause
            // type.
            case Read::Malformed: try { throw LayerCause();
                } catch (const CallError& failure) {
                    throw platform::MalformedAnswer(failure, std::current_exception());
                }
        }
    }
};

// The rows as "title|kind|links", with the buttons and link elements they were given.
struct RecordedRows : RowSink {
    std::vector<std::string> rows;
    // Raw pointers kept for comparing identity only; the automation's own list keeps the elements
    // alive.
    std::vector<const platform::UiElement*> buttons, links;

    void start_row(const std::string& title, const platform::Element& button) override {
        // A row counts as a track until set_kind() replaces the word between the two bars.
        rows.push_back(title + "|track|");
        buttons.push_back(button.get());
    }
    void add_link(const platform::Element& link, std::string_view name) override {
        // Needs a row already started, since back() on an empty vector is undefined.
        std::string& row = rows.back();
        // A trailing bar means the row has no link yet, so the first name follows it directly and
        // later ones get a comma first.
        if (row.back() != '|') row += ",";
        row += name;
        links.push_back(link.get());
    }
    void set_kind(std::string_view kind) override {
        std::string& row = rows.back();
        std::size_t title_end = row.find('|');
        std::size_t kind_end = row.find('|', title_end + 1);
        // Swaps only the text between the first two bars. In "Tum Hi Ho|track|" they stand at 9
        // and 15, so the five characters from 10 are replaced. A title in these tests must
        // therefore hold no bar itself.
        row.replace(title_end + 1, kind_end - title_end - 1, kind);
    }
};

struct HarvestWalk : ::testing::Test {
    // Returns the shared element so that a test can compare its address with the pointers the rows
    // recorded.
    std::shared_ptr<TreeElement> add(std::string type, std::string name, Read type_read = Read::Fine,
                                     Read name_read = Read::Fine) {
        automation.elements.push_back(
            std::make_shared<TreeElement>(std::move(type), std::move(name), type_read, name_read));
        return automation.elements.back();
    }
    void walk() { collect(automation, nullptr, rows); }

    TreeUiAutomation automation;
    RecordedRows rows;
};

// The data item, with a UTF-8 bullet in its text, comes after the first button and before the
// second, so it turns only the first row into an album. The second row keeps the default kind and
// has no links.
TEST_F(HarvestWalk, RowsInTreeOrderWithTheElementsThatMadeThem) {
    auto first = add("Button", "Play Tum Hi Ho");
    auto link = add("Hyperlink", "Arijit Singh");
    add("DataItem", "Album \xE2\x80\xA2 2013");
    auto second = add("Button", "Play Kesariya");
    walk();
    EXPECT_EQ(rows.rows, (std::vector<std::string>{"Tum Hi Ho|album|Arijit Singh", "Kesariya|track|"}));
    EXPECT_EQ(rows.buttons, (std::vector<const platform::UiElement*>{first.get(), second.get()}));
    EXPECT_EQ(rows.links, (std::vector<const platform::UiElement*>{link.get()}));
    // The control type is read before the name, each once.
    EXPECT_EQ(automation.reads.front(), "type Play Tum Hi Ho");
    // Four elements with two reads each.
    EXPECT_EQ(automation.reads.size(), 8u);
}

// Both reads are made to fail once. The button lost at its control type opens no row, and the link
// lost at its name leaves the row open, so the next link still joins it.
TEST_F(HarvestWalk, AnElementThatVanishesWhileItIsReadIsSkipped) {
    add("Button", "Play Gone", Read::Vanished);
    add("Button", "Play Tum Hi Ho");
    add("Hyperlink", "Vanished", Read::Fine, Read::Vanished);
    add("Hyperlink", "Arijit Singh");
    walk();
    EXPECT_EQ(rows.rows, (std::vector<std::string>{"Tum Hi Ho|track|Arijit Singh"}));
    // A failed control type read ends the element's reads.
    EXPECT_EQ(automation.reads.front(), "type Play Gone");
    EXPECT_EQ(automation.reads[1], "type Play Tum Hi Ho");
}

// Of either read.
class HarvestWalkInterrupted : public HarvestWalk, public ::testing::WithParamInterface<bool> {};

// The row begun before the interrupt stays without links: the interrupted link is not added, and
// the link after it is not reached. The parameter picks which of the two reads is interrupted.
TEST_P(HarvestWalkInterrupted, AnInterruptWhileReadingPassesOn) {
    bool in_control_type = GetParam();
    add("Button", "Play Tum Hi Ho");
    add("Hyperlink", "Arijit Singh", in_control_type ? Read::Interrupted : Read::Fine,
        in_control_type ? Read::Fine : Read::Interrupted);
    add("Hyperlink", "Pritam");
    try {
        walk();
        ADD_FAILURE() << "the walk ended";
    } catch (const CallError& error) {
        EXPECT_FALSE(error.ordinary());
    }
    EXPECT_EQ(rows.rows, (std::vector<std::string>{"Tum Hi Ho|track|"}));
}

INSTANTIATE_TEST_SUITE_P(Reads, HarvestWalkInterrupted, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "ControlType" : "Name"; });

// A failure of the rows ends the walk, and the elements after it are not read.
TEST_F(HarvestWalk, TheTreeIsReadAsTheWalkGoes) {
    // Changes the tree from inside one callback and fails from inside another. A walk over a list
    // taken beforehand would miss the added link, and add_link() would then never throw. The
    // exception is no CallError, so it also shows that a failure of the rows is not mistaken for a
    // vanished element.
    struct FailingRows : RecordedRows {
        TreeUiAutomation* automation = nullptr;
        void start_row(const std::string& title, const platform::Element& button) override {
            RecordedRows::start_row(title, button);
            automation->elements.push_back(std::make_shared<TreeElement>("Hyperlink", "Added"));
        }
        void add_link(const platform::Element& link, std::string_view name) override {
            RecordedRows::add_link(link, name);
            throw std::runtime_error("the host's rows failed");
        }
    } failing;
    failing.automation = &automation;
    add("Button", "Play Tum Hi Ho");
    EXPECT_THROW(collect(automation, nullptr, failing), std::runtime_error);
    EXPECT_EQ(failing.rows, (std::vector<std::string>{"Tum Hi Ho|track|Added"}));
    EXPECT_EQ(automation.reads, (std::vector<std::string>{"type Play Tum Hi Ho", "name Play Tum Hi Ho",
                                                          "type Added", "name Added"}));
}

// The cause has the kind Ordinary, just like a vanished element, yet it must not be skipped: the
// MalformedAnswer around it makes the difference. The last read being "name 7" shows that the link
// after it was left alone.
TEST_F(HarvestWalk, AMalformedAnswerPassesOnAsItsCause) {
    add("Button", "Play Tum Hi Ho");
    add("Hyperlink", "7", Read::Fine, Read::Malformed);
    add("Hyperlink", "Arijit Singh");
    EXPECT_THROW(walk(), LayerCause);
    EXPECT_EQ(automation.reads.back(), "name 7");
}

// Here an ordinary failure passes on as well. Skipping is for the read of a single element, not
// for the listing of the whole window.
TEST_F(HarvestWalk, AWindowThatCannotBeListedFailsTheWalk) {
    for (Kind kind : {Kind::Ordinary, Kind::NotOrdinary}) {
        automation.listing_throws = kind;
        try {
            walk();
            ADD_FAILURE() << "the walk ended";
        } catch (const CallError& error) {
            EXPECT_EQ(error.kind(), kind);
        }
    }
    EXPECT_TRUE(rows.rows.empty());
}

}  // namespace
}  // namespace kiru::harvest
