/*
 * Prepares fax history data as text and matches typed numbers with address book entries.
 * NumberDigits makes the shared key: BookNames stores names under it and looks them up by it, so
 * both sides must reduce numbers the same way. The To field helpers cut at the last semicolon, and
 * LooksLikeVCard tells address book formats apart by file name first, then by content.
 */
#include "ZeltoUI/history/history_text.h"

#include <algorithm>
#include <cctype>

namespace zelto::ui {

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 become where char is signed.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

std::string OutcomeText(SentOutcome outcome, std::string_view detail) {
    std::string text;
    switch (outcome) {
        case SentOutcome::Accepted:
            text = "Accepted";
            break;
        case SentOutcome::Refused:
            text = "Refused";
            break;
        case SentOutcome::MayBeSent:
            text = "May have been sent";
            break;
        case SentOutcome::Failed:
            text = "Failed";
            break;
    }
    if (!detail.empty()) {
        // One line in a table cell.
        std::string oneLine(detail);
        std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
        std::replace(oneLine.begin(), oneLine.end(), '\r', ' ');
        text += ": " + oneLine;
    }
    return text;
}

std::string NumberDigits(std::string_view number) {
    std::string digits;
    for (char c : number)
        if (c >= '0' && c <= '9') digits += c;
    return digits;
}

BookNames::BookNames(const std::vector<BookEntry>& book) {
    for (const BookEntry& e : book) {
        std::string digits = NumberDigits(e.number);
        // A number without digits is left out, or its name would answer for every other digitless
        // number; emplace leaves an existing key alone.
        if (!digits.empty()) m_names.emplace(std::move(digits), e.name);
    }
}

const std::string& BookNames::NameOf(std::string_view number) const {
    // The result is a reference, so the empty name needs storage that outlives the call.
    static const std::string none;
    auto it = m_names.find(NumberDigits(number));
    return it == m_names.end() ? none : it->second;
}

std::string BookNames::Describe(const std::vector<std::string>& numbers) const {
    std::string text;
    for (const std::string& n : numbers) {
        if (!text.empty()) text += "; ";
        text += n;
        const std::string& name = NameOf(n);
        if (!name.empty()) text += " (" + name + ")";
    }
    return text;
}

std::string_view TypedPiece(std::string_view toText) {
    size_t semicolon = toText.rfind(';');
    std::string_view piece = semicolon == std::string_view::npos ? toText : toText.substr(semicolon + 1);
    while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
    return piece;
}

std::string ReplaceTypedPiece(std::string_view toText, std::string_view number) {
    std::string_view piece = TypedPiece(toText);
    // The piece is the tail of toText, so the size difference is what to keep: for "12; 34" the
    // piece is "34" and 6 - 2 = 4 characters stay.
    return std::string(toText.substr(0, toText.size() - piece.size())) + std::string(number);
}

bool LooksLikeVCard(std::string_view fileName, std::string_view content) {
    std::string name = Lower(fileName);
    if (EndsWith(name, ".vcf") || EndsWith(name, ".vcard")) return true;
    if (EndsWith(name, ".csv")) return false;
    std::string_view start = content;
    // substr clamps to the length, so content shorter than the mark just compares unequal.
    if (start.substr(0, 3) == "\xEF\xBB\xBF") start.remove_prefix(3);  // a byte-order mark
    while (!start.empty() && std::isspace(static_cast<unsigned char>(start.front()))) start.remove_prefix(1);
    return Lower(start.substr(0, 11)) == "begin:vcard";
}

}  // namespace zelto::ui
