// An SVG document read back with a real XML parser, for the preview tests:
// every element in document order with its attributes, text and nesting.
#pragma once

#include <map>
#include <string>
#include <vector>

struct SvgElement {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;
    int parent = -1;  // index of the enclosing element
    std::string Attr(const std::string& key) const {
        auto it = attributes.find(key);
        return it == attributes.end() ? std::string() : it->second;
    }
};

struct SvgDocument {
    bool wellFormed = false;
    std::string error;
    std::vector<SvgElement> elements;

    // Elements named `name` whose class is `cls` (any class when empty).
    std::vector<const SvgElement*> Find(const std::string& name, const std::string& cls = "") const;
    const SvgElement* ById(const std::string& id) const;
    // Whether element i lies inside element `ancestor`.
    bool Inside(int i, int ancestor) const;
    int IndexOf(const SvgElement* e) const { return static_cast<int>(e - elements.data()); }
};

SvgDocument ParseSvg(const std::string& text);
