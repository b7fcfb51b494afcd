// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/json_line.h"

#include <charconv>
#include <cstdio>
#include <cmath>

namespace vormand::cli {

namespace {

// Scans the UTF-8 once so that text with no control byte, quote or backslash is copied in a single
// append. Bytes from 0x80 up, the parts of multi-byte UTF-8 sequences, never need escaping here.
bool NeedsEscape(const QByteArray& utf8) {
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\') return true;
    }
    return false;
}

void AppendJsonString(std::string& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    out += '"';
    if (!NeedsEscape(utf8)) {
        out.append(utf8.constData(), static_cast<size_t>(utf8.size()));
        out += '"';
        return;
    }
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", byte);
                out += static_cast<const char*>(buffer);
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

}  // namespace

QByteArray JsonString(const QString& text) {
    std::string out;
    AppendJsonString(out, text);
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

JsonObject::JsonObject() {
    // A found file's line is about 300 bytes: grown once, not per key.
    body_.reserve(384);
}

// Keys are the program's own ASCII names: nothing in them needs escaping,
// and a line has a dozen of them per found file.
void JsonObject::Key(const char* key) {
    // A comma goes before every key but the first, so the body stays a member list with no
    // trailing comma and Text only has to wrap it in braces.
    if (!body_.empty()) body_ += ',';
    body_ += '"';
    body_ += key;
    body_ += "\":";
}

JsonObject& JsonObject::Add(const char* key, const QString& value) {
    Key(key);
    AppendJsonString(body_, value);
    return *this;
}

JsonObject& JsonObject::Add(const char* key, int64_t value) {
    Key(key);
    char buffer[24];
    // The widest int64_t, -9223372036854775808, takes 20 characters, so 24 always suffice.
    // to_chars writes no terminator, which is why the length comes from the returned ptr.
    body_.append(buffer, static_cast<size_t>(std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer));
    return *this;
}

JsonObject& JsonObject::Add(const char* key, uint64_t value) {
    Key(key);
    char buffer[24];
    body_.append(buffer, static_cast<size_t>(std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer));
    return *this;
}

JsonObject& JsonObject::Add(const char* key, bool value) {
    Key(key);
    body_ += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::AddFloat(const char* key, float value) {
    // JSON has no literal for NaN or infinity, so such a value is written as null under the same
    // key and the line stays parseable.
    if (!std::isfinite(value)) return AddNull(key);
    Key(key);
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    body_.append(buffer, static_cast<size_t>(result.ptr - buffer));
    return *this;
}

QByteArray JsonObject::Text() const {
    QByteArray text;
    text.reserve(static_cast<qsizetype>(body_.size()) + 3);
    text += '{';
    text.append(body_.data(), static_cast<qsizetype>(body_.size()));
    text += '}';
    return text;
}

JsonObject& JsonObject::Add(const char* key, const JsonObject& value) {
    Key(key);
    body_ += '{';
    body_ += value.body_;
    body_ += '}';
    return *this;
}

JsonObject& JsonObject::AddNull(const char* key) {
    Key(key);
    body_ += "null";
    return *this;
}

}  // namespace vormand::cli
