// The stage sources of a sectioned shader file, read by the rules of the engine's shader reader.
#pragma once

#include <map>
#include <sstream>
#include <string>

// Stage sources by section line ("@OpenGL4.Vertex", "@OpenGL4.Fragment"): lines before the first
// section, and in sections of other drivers, belong to none; a source's lines are joined by line feeds.
inline std::map<std::string, std::string> Sections(const std::string& text)
{
    std::map<std::string, std::string> sources;
    std::istringstream in(text);
    std::string line, current;
    while (std::getline(in, line))
    {
        size_t first = line.find_first_not_of(" \t\r");
        size_t last = line.find_last_not_of(" \t\r");
        std::string trimmed = first == std::string::npos ? "" : line.substr(first, last - first + 1);
        if (!trimmed.empty() && trimmed[0] == '@')
        {
            current = trimmed == "@OpenGL4.Vertex" || trimmed == "@OpenGL4.Fragment" ? trimmed : "";
            if (!current.empty()) sources[current].clear();
            continue;
        }
        if (current.empty()) continue;
        std::string& source = sources[current];
        if (!source.empty()) source += "\n";
        source += line;
    }
    return sources;
}
