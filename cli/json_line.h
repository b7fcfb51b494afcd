// SPDX-License-Identifier: GPL-3.0-or-later
// One JSON object per line, with keys in the order they are added.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace vormand::cli {

class JsonObject {
public:
    JsonObject();
    JsonObject& Add(const char* key, const QString& value);
    JsonObject& Add(const char* key, int64_t value);
    JsonObject& Add(const char* key, uint64_t value);
    JsonObject& Add(const char* key, int value) { return Add(key, static_cast<int64_t>(value)); }
    JsonObject& Add(const char* key, uint32_t value) { return Add(key, static_cast<uint64_t>(value)); }
    JsonObject& Add(const char* key, bool value);
    // Shortest text that reads back as the same float; null for NaN and infinities.
    JsonObject& AddFloat(const char* key, float value);
    JsonObject& Add(const char* key, const JsonObject& value);
    JsonObject& AddNull(const char* key);
    template <typename T>
    JsonObject& AddOptional(const char* key, const std::optional<T>& value) {
        return value ? Add(key, *value) : AddNull(key);
    }

    QByteArray Text() const;

private:
    void Key(const char* key);
    std::string body_;
};

QByteArray JsonString(const QString& text);

}  // namespace vormand::cli
