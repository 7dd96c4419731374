// An entity's key values: text under text keys in byte order, read by scripts by key and by
// position from the greatest key down. The map remembers where the last look-up by position stood,
// so that a walk over the keys by number takes one step a call; any change forgets it.
#pragma once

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
            valid = false;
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
            valid = false;
            if (value.empty()) values.erase(key);
            else values[key] = value;
        }
        void Swap(KeyValues& other) noexcept
        {
            valid = other.valid = false;
            values.swap(other.values);
        }
        void Clear()
        {
            valid = false;
            values.clear();
        }

        // The key at that position counted from the greatest down; index must be below size(). The
        // walk starts from either end or the last look-up, whichever is nearest.
        const std::string& KeyAt(std::size_t index) const
        {
            std::size_t count = values.size();
            // Positions from the greatest key down, walked as iterators of the ascending map.
            Map::const_iterator it = std::prev(values.end());
            std::size_t at = 0;
            if (count - 1 - index < index)
            {
                it = values.begin();
                at = count - 1;
            }
            if (valid && Distance(cursorindex, index) < Distance(at, index))
            {
                it = cursor;
                at = cursorindex;
            }
            for (; at < index; ++at) --it;
            for (; at > index; --at) ++it;
            cursor = it;
            cursorindex = index;
            valid = true;
            return it->first;
        }

    private:
        static std::size_t Distance(std::size_t a, std::size_t b) { return a < b ? b - a : a - b; }

        Map values;
        mutable Map::const_iterator cursor;
        mutable std::size_t cursorindex = 0;
        mutable bool valid = false;
    };
}
