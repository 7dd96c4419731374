// An entity's key values: text under text keys in byte order, read by scripts by key and by
// position from the greatest key down. The map remembers where the last look-up by position stood,
// so that a walk over the keys by number takes one step a call; any change forgets it.
#pragma once

#include "scene/ListCursor.h"

#include <cstddef>
#include <iterator>
#include <map>
#include <string>

namespace Morvantis
{
    class KeyValues
    {
    public:
        typedef std::map<std::string, std::string> Map;
        typedef Map::const_iterator const_iterator;

        KeyValues() = default;
        KeyValues(const KeyValues& other) : values(other.values) {}
        KeyValues& operator=(const KeyValues& other)
        {
            cursor.valid = false;
            values = other.values;
            return *this;
        }
        bool operator==(const KeyValues& other) const { return values == other.values; }
        bool operator!=(const KeyValues& other) const { return values != other.values; }

        const_iterator begin() const { return values.begin(); }
        const_iterator end() const { return values.end(); }
        const_iterator find(const std::string& key) const { return values.find(key); }
        std::size_t size() const { return values.size(); }
        bool empty() const { return values.empty(); }

        // The value under key, or defaultvalue.
        std::string Get(const std::string& key, const std::string& defaultvalue = std::string()) const
        {
            auto it = values.find(key);
            return it == values.end() ? defaultvalue : it->second;
        }

        // An empty value erases the key.
        void Set(const std::string& key, const std::string& value)
        {
            cursor.valid = false;
            if (value.empty()) values.erase(key);
            else values[key] = value;
        }
        void Swap(KeyValues& other) noexcept
        {
            cursor.valid = other.cursor.valid = false;
            values.swap(other.values);
        }
        void Clear()
        {
            cursor.valid = false;
            values.clear();
        }

        // The key at that position counted from the greatest down; index must be below size().
        const std::string& KeyAt(std::size_t index) const
        {
            // Positions from the greatest key down, walked as iterators of the ascending map.
            auto step = [](const_iterator& it, bool forward) {
                if (forward) --it;
                else ++it;
            };
            return cursor.Seek(index, values.size(), std::prev(values.end()), values.begin(), step)->first;
        }

    private:
        Map values;
        mutable ListCursor<const_iterator> cursor;
    };
}
