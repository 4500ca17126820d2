/*
 * Expat's callbacks build a flat list of elements in document order, and nesting is kept as parent
 * indices. A stack of open elements tells each callback where it is. Find and ById return pointers
 * into that list, so they hold only while the document lives and its list is unchanged.
 */
#include "tests/tools/svg_document.h"

#include <expat.h>

namespace {

struct ParseState {
    SvgDocument* doc;
    // Indices, not pointers: the element vector may move its contents as it grows.
    std::vector<int> open;
};

void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* s = static_cast<ParseState*>(data);
    SvgElement e;
    e.name = name;
    // Expat passes names and values in turn, ended by a null.
    for (int i = 0; attributes[i] != nullptr; i += 2)
        e.attributes[attributes[i]] = attributes[i + 1];
    e.parent = s->open.empty() ? -1 : s->open.back();
    s->doc->elements.push_back(std::move(e));
    s->open.push_back(static_cast<int>(s->doc->elements.size() - 1));
}

void OnEnd(void* data, const XML_Char*) {
    static_cast<ParseState*>(data)->open.pop_back();
}

void OnText(void* data, const XML_Char* text, int length) {
    auto* s = static_cast<ParseState*>(data);
    // Expat may deliver one text in several pieces, so they are appended to the innermost open
    // element.
    if (!s->open.empty()) s->doc->elements[s->open.back()].text.append(text, length);
}

}  // namespace

SvgDocument ParseSvg(const std::string& text) {
    SvgDocument doc;
    ParseState s{&doc, {}};
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &s);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    // The final 1 marks this as the last input, so an unclosed element is an error. Elements read
    // before an error stay in the document.
    if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK) {
        doc.wellFormed = true;
    } else {
        doc.error = XML_ErrorString(XML_GetErrorCode(parser));
        doc.error += " at line " + std::to_string(XML_GetCurrentLineNumber(parser));
    }
    XML_ParserFree(parser);
    return doc;
}

std::vector<const SvgElement*> SvgDocument::Find(const std::string& name,
                                                 const std::string& cls) const {
    std::vector<const SvgElement*> found;
    for (const SvgElement& e : elements) {
        if (e.name == name && (cls.empty() || e.Attr("class") == cls)) found.push_back(&e);
    }
    return found;
}

const SvgElement* SvgDocument::ById(const std::string& id) const {
    for (const SvgElement& e : elements) {
        if (e.Attr("id") == id) return &e;
    }
    return nullptr;
}

// Climbs the parent links until they reach -1; an element is not inside itself.
bool SvgDocument::Inside(int i, int ancestor) const {
    for (int p = elements[i].parent; p >= 0; p = elements[p].parent) {
        if (p == ancestor) return true;
    }
    return false;
}
