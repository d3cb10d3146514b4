#include "core/harvest_rules.h"

#include "core/utf8_text.h"
#include "core/vocabulary.h"

namespace kiru::harvest {
namespace {

constexpr std::string_view kPlayPrefix = "Play ";
constexpr std::string_view kNotARow = "Play Now";
constexpr std::size_t kShortestName = 7;
constexpr std::size_t kMostLinks = 6;
constexpr std::string_view kBullet = "\xE2\x80\xA2";  // U+2022

// Kind labels are compared with the ASCII markers only, so ASCII lowering is exact here.
std::string_view kind_of_label(std::string_view name) {
    std::string head = utf8::ascii_lower(utf8::strip(name.substr(0, name.find(kBullet))));
    for (const auto& [marker, kind] : vocabulary::kTypeMark)
        if (head == marker) return kind;
    return {};
}

}  // namespace

bool counts_as_play_button(std::string_view name) {
    return utf8::starts_with(name, kPlayPrefix) && utf8::length(name) >= kShortestName;
}

Decision RowRules::next(std::string_view control_type, std::string_view name) {
    Decision decision;
    if (name.empty()) return decision;
    if (control_type == "Button" && counts_as_play_button(name) && !utf8::starts_with(name, kNotARow)) {
        has_row_ = true;
        title_ = std::string(utf8::strip(name.substr(kPlayPrefix.size())));
        links_ = 0;
        is_track_ = true;
        decision.step = Step::StartRow;
        decision.title = title_;
        return decision;
    }
    if (!has_row_) return decision;
    if (control_type == "Hyperlink") {
        if (name != title_ && links_ < kMostLinks) {
            ++links_;
            decision.step = Step::AddLink;
        }
        return decision;
    }
    if (control_type == "DataItem" && is_track_ && name.find(kBullet) != std::string_view::npos) {
        std::string_view kind = kind_of_label(name);
        if (!kind.empty()) {
            is_track_ = false;
            decision.step = Step::SetKind;
            decision.kind = kind;
        }
    }
    return decision;
}

void RowList::start_row(const std::string& title, const platform::Element& button) {
    Row row;
    row.title = title;
    row.position = rows_.size();
    row.button = button;
    rows_.push_back(std::move(row));
}

void RowList::add_link(const platform::Element&, std::string_view name) { rows_.back().links.emplace_back(name); }

void RowList::set_kind(std::string_view kind) { rows_.back().type = kind; }

void RowList::refuse_links(std::exception_ptr failure) {
    if (!rows_.back().refused_links) rows_.back().refused_links = std::move(failure);
}

void collect(platform::UiAutomation& automation, const platform::Element& window, RowSink& rows) {
    RowRules rules;
    // RowRules reads only Buttons, Hyperlinks and DataItems and ignores every other element
    // without changing what it remembers, so a layer that can list just those (the cached walk)
    // leaves the rest out: their names, always text, could not change a row. The plain walk
    // still reads every element.
    static const std::vector<std::string_view> kRowTypes = {"Button", "Hyperlink", "DataItem"};
    automation.for_each_descendant_of(window, kRowTypes, [&](const platform::Element& element) {
        std::string control_type, name;
        try {
            control_type = automation.control_type(element);
            name = automation.name(element);
        } catch (const platform::MalformedAnswer& answer) {
            std::rethrow_exception(answer.cause());
        } catch (const platform::CallError& error) {
            if (!error.ordinary()) throw;
            return;
        }
        Decision decision = rules.next(control_type, name);
        switch (decision.step) {
            case Step::StartRow: rows.start_row(decision.title, element); break;
            case Step::AddLink: rows.add_link(element, name); break;
            case Step::SetKind: rows.set_kind(decision.kind); break;
            case Step::Ignore: break;
        }
    });
}

}  // namespace kiru::harvest
