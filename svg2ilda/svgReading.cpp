// The one place the SVG library is compiled: it parses path data,
// transforms, lengths, viewports and colours. What is left to its user is
// here too, kept small: the document model (the cascade of attributes,
// <style> rules and style attributes, inheritance), references (use,
// xlink:href, url(#id)), currentColor, and the flattening of curves.
#include "svgReading.hpp"

#include "platform/terminalText.hpp"

#include <rapidxml_ns/rapidxml_ns.hpp>
#include <svgpp/svgpp.hpp>
#include <svgpp/utility/arc_endpoint_to_center.hpp>
#include <svgpp/utility/calculate_viewbox_transform.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace {

using Node = rapidxml_ns::xml_node<char>;
using Attribute = rapidxml_ns::xml_attribute<char>;
namespace tag = svgpp::tag;

constexpr std::string_view svgNamespace = "http://www.w3.org/2000/svg";
constexpr std::string_view xlinkNamespace = "http://www.w3.org/1999/xlink";
// The drawing is fitted to -32767 to 32767, the same distance on both sides of the centre, though
// a 16-bit coordinate could go down to -32768.
constexpr double fieldHalf = 32767;
constexpr std::string_view drawingLanguage = "en"; // the language a switch is drawn for

// x' = a x + c y + e, y' = b x + d y + f, as SVG writes a matrix.
struct Matrix {
    // The defaults are the identity, so Matrix{} leaves a point where it is.
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

Matrix times(const Matrix& m, const Matrix& n) // m then n applied first
{
    // A point passes through n and then through m, so times(ctm, inner) adds a transform on the
    // inside. With m scaling by 2 and n moving x by 10, an x of 1 becomes 11 and then 22.
    return {m.a * n.a + m.c * n.b, m.b * n.a + m.d * n.b,       m.a * n.c + m.c * n.d,
            m.b * n.c + m.d * n.d, m.a * n.e + m.c * n.f + m.e, m.b * n.e + m.d * n.f + m.f};
}

FieldPoint apply(const Matrix& m, double x, double y)
{
    return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
}

// nullopt where the matrix flattens the plane onto a line or a point.
std::optional<Matrix> inverseOf(const Matrix& m)
{
    // The limit is far below ordinary scales, so a drawing made very small still has an inverse.
    // For a scale of 2 and a move of 10, det is 4 and the inverse is x / 2 - 5, which takes 12
    // back to 1.
    const double det = m.a * m.d - m.b * m.c;
    if (std::abs(det) < 1e-300 || !std::isfinite(det)) {
        return std::nullopt;
    }
    return Matrix{m.d / det,
                  -m.b / det,
                  -m.c / det,
                  m.a / det,
                  (m.c * m.f - m.d * m.e) / det,
                  (m.b * m.e - m.a * m.f) / det};
}

// A viewport's rectangle in its own user space, which its content is cut
// to: there, under any rotation or skew of its ancestors, it is upright.
struct ClipBox {
    // Both directions are kept: clippedTo tests a line in the box's own space and brings only the
    // new crossing points back to the field.
    Matrix toField;
    Matrix toLocal;
    double left = 0, top = 0, right = 0, bottom = 0;
};

// The parts of a line inside the box, each its own line. Points inside are
// kept as they are; only the crossings of the box's edges are new.
std::vector<std::vector<FieldPoint>> clippedTo(const ClipBox& box,
                                               const std::vector<FieldPoint>& line)
{
    std::vector<std::vector<FieldPoint>> parts;
    bool open = false; // the last part ends at the segment's start
    // Goes over segments, pairs of neighbouring points. Written as i + 1 < size so that an empty
    // line does not wrap round below 0.
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const FieldPoint p = apply(box.toLocal, line[i].x, line[i].y);
        const FieldPoint q = apply(box.toLocal, line[i + 1].x, line[i + 1].y);
        // The segment p + t (q - p) inside each pair of edges, t in [enter, leave].
        double enter = 0;
        double leave = 1;
        const auto within = [&](double from, double change, double low, double high) {
            // A segment parallel to this pair of edges has no crossing with them: it is between
            // them along its whole length or not at all, and dividing by change would fail.
            if (change == 0) {
                return from >= low && from <= high;
            }
            // From -5 to 15 against the edges 0 and 10, t0 is 5/20 = 0.25 and t1 is 15/20 = 0.75,
            // so the middle half of the segment is inside.
            double t0 = (low - from) / change;
            double t1 = (high - from) / change;
            // A segment running towards the low edge meets the high one first, so the two are put
            // in order.
            if (t0 > t1) {
                std::swap(t0, t1);
            }
            // Called for x and then for y, this narrows the same two limits, so that what is left
            // is inside both pairs of edges. Once enter passes leave, no part is inside.
            enter = std::max(enter, t0);
            leave = std::min(leave, t1);
            return enter <= leave;
        };
        if (!within(p.x, q.x - p.x, box.left, box.right) ||
            !within(p.y, q.y - p.y, box.top, box.bottom)) {
            open = false;
            continue;
        }
        // An end that is inside is returned as the field point it already was. Sent through
        // toLocal and back it could come out slightly different, and neighbouring segments would
        // no longer share their point.
        const auto at = [&](double t, const FieldPoint& kept) {
            return t == 0 || t == 1
                       ? kept
                       : apply(box.toField, p.x + t * (q.x - p.x), p.y + t * (q.y - p.y));
        };
        // A new part begins after a segment that was outside or that left the box, and at the
        // first one. Otherwise the part's last point is already this segment's start.
        if (!open) {
            parts.push_back({at(enter, line[i])});
        }
        parts.back().push_back(at(leave, line[i + 1]));
        // Leaving at exactly 1 means the segment's end is inside, so the next segment goes on with
        // the same part.
        open = leave == 1;
    }
    // A single point inside stays a point, as a dot drawn there.
    if (line.size() == 1) {
        const FieldPoint p = apply(box.toLocal, line[0].x, line[0].y);
        // The loop above sees no segment in a line of one point, so it is tested here; points on
        // an edge count as inside.
        if (p.x >= box.left && p.x <= box.right && p.y >= box.top && p.y <= box.bottom) {
            parts.push_back(line);
        }
    }
    return parts;
}

struct Viewport {
    // The size used where a drawing gives none. Percentages are resolved against this size, in the
    // user units of the content.
    double width = 300;
    double height = 150;
};

// The properties a shape is drawn by, once cascaded and inherited.
struct Style {
    // These are the starting values for the root. Since fill begins as black, a shape that
    // declares no paint is still drawn.
    std::string fill = "black";
    std::string stroke = "none";
    std::string color; // empty: set nowhere
    double fillOpacity = 1;
    double strokeOpacity = 1;
    double opacity = 1; // the product down the tree
    bool visible = true;
    // Kept as text and resolved by markerOf only when a shape is drawn with them.
    std::array<std::string, 3> markers{"none", "none", "none"}; // start, mid, end
    double strokeWidth = 1;
};

// One simple selector with its declarations. A list such as "path, .thin" becomes two rules with a
// copy of the declarations each, since their specificities differ.
struct Rule {
    char kind = 0; // 'e' element, '.' class, '#' id, '*' any
    std::string name;
    int specificity = 0;
    std::size_t order = 0;
    std::vector<std::pair<std::string, std::string>> declarations;
};

// Cuts blanks off both ends without copying: the result looks into text and lasts no longer than
// it does.
std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Changes A to Z only, whatever the locale; other bytes, UTF-8 among them, stay as they are.
std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

// The names are put in lower case so that they can be looked up, while the values keep their case,
// because the id in url(#Grid) depends on it.
std::vector<std::pair<std::string, std::string>> declarationsOf(std::string_view text)
{
    std::vector<std::pair<std::string, std::string>> out;
    using Iterator = svgpp::css_style_iterator<const char*>;
    for (Iterator it(text.data(), text.data() + text.size()); !it.eof(); ++it) {
        out.emplace_back(lowered(std::string(it->first.begin(), it->first.end())),
                         std::string(trimmed(std::string_view(
                             it->second.begin(),
                             static_cast<std::size_t>(it->second.end() - it->second.begin())))));
    }
    return out;
}

// The name without its prefix, so that svg:path and path are the same to the code below. Like the
// other views of a node, it points into the text the parser worked on.
std::string_view nameOf(const Node& node)
{
    return {node.local_name(), node.local_name_size()};
}

std::string_view valueOf(const Attribute& attribute)
{
    return {attribute.value(), attribute.value_size()};
}

std::string_view namespaceOf(const Node& node)
{
    return {node.namespace_uri(), node.namespace_uri_size()};
}

bool isSvgElement(const Node& node)
{
    // An element without a namespace is accepted too, so that a drawing whose root lacks the xmlns
    // declaration is still read.
    const std::string_view ns = namespaceOf(node);
    return node.type() == rapidxml_ns::node_element && (ns == svgNamespace || ns.empty());
}

// An attribute of no namespace (SVG's own), or nullopt.
std::optional<std::string_view> attributeOf(const Node& node, std::string_view name)
{
    for (const Attribute* a = node.first_attribute(); a != nullptr; a = a->next_attribute()) {
        // An editor's own attribute, such as one named x under another prefix, must not pass for
        // SVG's x.
        if (a->namespace_uri_size() == 0 &&
            std::string_view(a->local_name(), a->local_name_size()) == name) {
            return valueOf(*a);
        }
    }
    return std::nullopt;
}

// Takes xlink:href and plain href alike; when an element has both, the one written first is used.
std::optional<std::string_view> hrefOf(const Node& node)
{
    for (const Attribute* a = node.first_attribute(); a != nullptr; a = a->next_attribute()) {
        const std::string_view ns(a->namespace_uri(), a->namespace_uri_size());
        if ((ns == xlinkNamespace || ns.empty()) &&
            std::string_view(a->local_name(), a->local_name_size()) == "href") {
            return valueOf(*a);
        }
    }
    return std::nullopt;
}

// Rules of a style sheet with simple selectors: an element's name, .class,
// #id or *, each alone; others are skipped with a note.
void readStyleSheet(std::string_view sheet, std::vector<Rule>& rules, bool& skipped)
{
    std::string text;
    for (std::size_t i = 0; i < sheet.size(); ++i) {
        if (sheet.compare(i, 2, "/*") == 0) {
            const std::size_t end = sheet.find("*/", i + 2);
            i = end == std::string_view::npos ? sheet.size() : end + 1;
            continue;
        }
        text += sheet[i];
    }
    std::size_t at = 0;
    while (at < text.size()) {
        // Text with no brace behind it makes no rule and is dropped.
        const std::size_t open = text.find('{', at);
        if (open == std::string::npos) {
            break;
        }
        const std::size_t close = text.find('}', open);
        const std::string_view selectors = trimmed(std::string_view(text).substr(at, open - at));
        // When the closing brace is missing, the last block reaches to the end of the sheet, and
        // at is set there too so that the loop ends.
        const std::string_view body = std::string_view(text).substr(
            open + 1, (close == std::string::npos ? text.size() : close) - open - 1);
        at = close == std::string::npos ? text.size() : close + 1;
        if (!selectors.empty() && selectors.front() == '@') {
            skipped = true;
            continue;
        }
        const auto declarations = declarationsOf(body);
        std::size_t from = 0;
        // Splits the selectors at their commas. For "g,path" the pieces start at 0 and 2, then
        // from is 7, past the size of 6, and the loop ends.
        while (from <= selectors.size()) {
            std::size_t comma = selectors.find(',', from);
            if (comma == std::string_view::npos) {
                comma = selectors.size();
            }
            const std::string_view one = trimmed(selectors.substr(from, comma - from));
            from = comma + 1;
            // The search starts at the second character, so a leading dot, # or * is allowed.
            // ".thin" is simple, while ".thin.red" and "g path" are not.
            const bool simple =
                !one.empty() && one.find_first_of(" \t\n>+~:[.#*", 1) == std::string_view::npos;
            if (!simple) {
                // An empty piece, as between two commas, is passed over without a note, because
                // nothing that could have matched was lost.
                skipped = skipped || !one.empty();
                continue;
            }
            Rule rule;
            rule.kind =
                one.front() == '.' || one.front() == '#' || one.front() == '*' ? one.front() : 'e';
            rule.name = std::string(rule.kind == 'e' ? one : one.substr(1));
            // The weights only need to keep their order, since a simple selector has just one part
            // and nothing is added up.
            rule.specificity = rule.kind == '#'   ? 100
                               : rule.kind == '.' ? 10
                               : rule.kind == 'e' ? 1
                                                  : 0;
            rule.order = rules.size();
            rule.declarations = declarations;
            rules.push_back(std::move(rule));
        }
    }
    // The weakest come first, since declaredOf lets a later rule write over an earlier one. A
    // stable sort keeps equals in the order they were read, also when a second style element adds
    // to the same list and sorts it again.
    std::stable_sort(rules.begin(), rules.end(),
                     [](const Rule& x, const Rule& y) { return x.specificity < y.specificity; });
}

// Compares whole words of the class attribute, so "line" does not match the class "outline".
bool hasClass(std::string_view classes, std::string_view name)
{
    std::size_t at = 0;
    while (at < classes.size()) {
        // At the last word nothing is found, and the huge npos is brought down to the size, which
        // ends the loop after that word.
        const std::size_t end = std::min(classes.find_first_of(" \t\n\r", at), classes.size());
        if (classes.substr(at, end - at) == name) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

// The presentation attributes that count as properties. Declarations from style sheets and style
// attributes are not held against this list; declaredOf keeps them whatever their names.
constexpr std::array<std::string_view, 19> styleProperties = {
    "fill",           "stroke",     "color",      "opacity",     "fill-opacity",
    "stroke-opacity", "display",    "visibility", "stop-color",  "stop-opacity",
    "clip-path",      "mask",       "filter",     "overflow",    "marker",
    "marker-start",   "marker-mid", "marker-end", "stroke-width"};

bool isStyleProperty(std::string_view name)
{
    return std::find(styleProperties.begin(), styleProperties.end(), name) != styleProperties.end();
}

// The properties an element declares, in CSS's order: presentation
// attributes, then the rules by specificity and order, then its style
// attribute; the last one of a name wins.
std::map<std::string, std::string> declaredOf(const Node& node, const std::vector<Rule>& rules)
{
    // For fill="red" with a rule .a { fill: green } that matches and style="fill:blue", the entry
    // is written three times and ends as blue.
    std::map<std::string, std::string> declared;
    for (const Attribute* a = node.first_attribute(); a != nullptr; a = a->next_attribute()) {
        const std::string name(a->local_name(), a->local_name_size());
        // The marker shorthand is a property of style sheets only, no attribute.
        if (a->namespace_uri_size() == 0 && isStyleProperty(name) && name != "marker") {
            declared[name] = std::string(trimmed(valueOf(*a)));
        }
    }
    const std::string_view element = nameOf(node);
    const std::string_view id = attributeOf(node, "id").value_or("");
    const std::string_view classes = attributeOf(node, "class").value_or("");
    // The rules were sorted by collect's reading of the sheets, so plain overwriting gives the
    // cascade. Read in another order they would give another result.
    for (const Rule& rule : rules) {
        const bool matches = (rule.kind == 'e' && rule.name == element) ||
                             (rule.kind == '#' && rule.name == id) ||
                             (rule.kind == '.' && hasClass(classes, rule.name)) || rule.kind == '*';
        if (matches) {
            for (const auto& [name, value] : rule.declarations) {
                declared[name] = value;
            }
        }
    }
    if (const auto style = attributeOf(node, "style")) {
        for (const auto& [name, value] : declarationsOf(*style)) {
            declared[name] = value;
        }
    }
    return declared;
}

// A number as SVG writes one, through the library's parser.
struct NumberContext {
    // The library's parser hands its result over by calling set on a context. The contexts further
    // down work the same way, each with the overloads its type of value needs.
    double value = 0;
    template <class Tag>
    void set(Tag /*unused*/, double v)
    {
        value = v;
    }
};

std::optional<double> numberOf(std::string_view text)
{
    NumberContext context;
    try {
        // The attribute tag only serves to call the number parser; widths and angles come through
        // here as well. False and an exception both mean that the text is no number.
        if (svgpp::value_parser<tag::type::number>::parse(tag::attribute::opacity(), context, text,
                                                          tag::source::attribute())) {
            return context.value;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Gives a value from 0 to 1: "50%" is 0.5, "1.7" is 1, and text that is no number gives otherwise.
double opacityOf(std::string_view text, double otherwise)
{
    const std::string_view t = trimmed(text);
    if (!t.empty() && t.back() == '%') {
        if (const auto n = numberOf(t.substr(0, t.size() - 1))) {
            return std::clamp(*n / 100, 0.0, 1.0);
        }
        return otherwise;
    }
    const auto n = numberOf(t);
    return n ? std::clamp(*n, 0.0, 1.0) : otherwise;
}

// The style of a node below parent. displayed tells whether display allows it; that is kept out of
// Style because it concerns this node, and the caller then leaves out the whole subtree.
Style styleOf(const Node& node, const Style& parent, const std::vector<Rule>& rules,
              bool& displayed)
{
    // Starting from a copy of the parent makes inheritance the normal case: only what the node
    // declares is changed.
    Style style = parent;
    const auto declared = declaredOf(node, rules);
    const auto value = [&](const char* name) -> std::optional<std::string> {
        const auto found = declared.find(name);
        // "inherit" is treated like no declaration, since the parent's value is already in place.
        if (found == declared.end() || found->second == "inherit") {
            return std::nullopt;
        }
        return found->second;
    };
    if (auto v = value("fill")) {
        style.fill = *v;
    }
    if (auto v = value("stroke")) {
        style.stroke = *v;
    }
    if (auto v = value("color")) {
        style.color = *v;
    }
    if (auto v = value("fill-opacity")) {
        style.fillOpacity = opacityOf(*v, 1);
    }
    if (auto v = value("stroke-opacity")) {
        style.strokeOpacity = opacityOf(*v, 1);
    }
    if (auto v = value("opacity")) {
        // The one property that is multiplied: a shape at 0.5 in a group at 0.5 is drawn at 0.25.
        // The others replace the parent's value.
        style.opacity *= opacityOf(*v, 1);
    }
    // The shorthand sets the three markers first, and the single properties below then write over
    // it, wherever they stood in the declarations.
    if (auto v = value("marker")) {
        style.markers.fill(*v);
    }
    for (std::size_t i = 0; i < style.markers.size(); ++i) {
        if (auto v = value(std::array{"marker-start", "marker-mid", "marker-end"}[i])) {
            style.markers.at(i) = *v;
        }
    }
    if (auto v = value("stroke-width")) {
        // A plain number or pixels; any other unit keeps the inherited width.
        std::string_view width = trimmed(*v);
        if (width.size() > 2 && width.substr(width.size() - 2) == "px") {
            width.remove_suffix(2);
        }
        // A negative or unreadable width leaves the inherited one. The width is used to scale
        // markers; the lines themselves are drawn without one.
        if (const auto n = numberOf(width); n && *n >= 0) {
            style.strokeWidth = *n;
        }
    }
    if (auto v = value("visibility")) {
        // A child may set itself visible again inside a hidden group, so hidden shapes are left
        // out in addOutline and not by skipping the subtree.
        style.visible = *v != "hidden" && *v != "collapse";
    }
    const auto display = value("display");
    displayed = !display || *display != "none";
    return style;
}

// A paint as the library reads it.
struct Paint {
    enum class Kind : std::uint8_t { none, colour, currentColour, reference, wrong };
    // Stays wrong unless the parser sets a kind, so text that matches no form of paint needs no
    // case of its own.
    Kind kind = Kind::wrong;
    int colour = 0;
    std::string id; // of a reference
    // Set only for a reference that has another paint behind it, as in "url(#g) red".
    std::optional<Paint::Kind> fallbackKind;
    int fallbackColour = 0;
};

// The library picks the overload that fits the form of the paint. Colours behind an ICC colour are
// taken and the ICC part is ignored.
struct PaintContext {
    Paint paint;
    template <class Tag>
    void set(Tag /*unused*/, tag::value::none /*unused*/)
    {
        paint.kind = Paint::Kind::none;
    }
    template <class Tag>
    void set(Tag /*unused*/, tag::value::currentColor /*unused*/)
    {
        paint.kind = Paint::Kind::currentColour;
    }
    template <class Tag>
    void set(Tag /*unused*/, tag::value::inherit /*unused*/)
    {
        // styleOf has already taken a plain "inherit" out, so one that arrives here has nothing to
        // be resolved against.
        paint.kind = Paint::Kind::wrong;
    }
    template <class Tag>
    void set(Tag /*unused*/, int colour)
    {
        paint.kind = Paint::Kind::colour;
        paint.colour = colour;
    }
    template <class Tag, class Icc>
    void set(Tag /*unused*/, int colour, const Icc& /*unused*/)
    {
        set(Tag(), colour);
    }
    template <class Tag, class Range>
    void set(Tag /*unused*/, tag::iri_fragment /*unused*/, const Range& id)
    {
        paint.kind = Paint::Kind::reference;
        paint.id.assign(id.begin(), id.end());
    }
    template <class Tag, class Range>
    void set(Tag /*unused*/, const Range& /*unused*/)
    {
        paint.kind = Paint::Kind::reference; // an external one: never read
        paint.id.clear();
    }
    template <class Tag, class Range, class Fallback>
    void set(Tag /*unused*/, tag::iri_fragment /*unused*/, const Range& id,
             const Fallback& fallback)
    {
        set(Tag(), fallback);
        // The fallback went through the ordinary overloads into paint; it is copied out here,
        // before the reference overwrites kind. For "url(#g) red" the result is a reference to g
        // with red as its fallback.
        const Paint::Kind kind = paint.kind;
        const int colour = paint.colour;
        set(Tag(), tag::iri_fragment(), id);
        paint.fallbackKind = kind;
        paint.fallbackColour = colour;
    }
    // The target is in another file, which is not read, so the fallback alone is the paint.
    template <class Tag, class Range, class Fallback>
    void set(Tag /*unused*/, const Range& /*unused*/, const Fallback& fallback)
    {
        set(Tag(), fallback);
    }
    template <class Tag, class Range, class Icc>
    void set(Tag /*unused*/, tag::iri_fragment /*unused*/, const Range& id, int fallback,
             const Icc& /*unused*/)
    {
        set(Tag(), tag::iri_fragment(), id, fallback);
    }
    template <class Tag, class Range, class Icc>
    void set(Tag /*unused*/, const Range& /*unused*/, int fallback, const Icc& /*unused*/)
    {
        set(Tag(), fallback);
    }
};

// Reads a paint without looking up what it refers to; colourOfPaint does that. Text the parser
// refuses is wrong even when part of it had already been set.
Paint paintOf(std::string_view text)
{
    PaintContext context;
    try {
        if (!svgpp::value_parser<tag::type::paint>::parse(tag::attribute::fill(), context,
                                                          trimmed(text), tag::source::css())) {
            context.paint.kind = Paint::Kind::wrong;
        }
    } catch (const std::exception&) {
        context.paint.kind = Paint::Kind::wrong;
    }
    return context.paint;
}

struct ColourContext {
    int colour = 0;
    template <class Tag>
    void set(Tag /*unused*/, int c)
    {
        colour = c;
    }
    template <class Tag, class Icc>
    void set(Tag /*unused*/, int c, const Icc& /*unused*/)
    {
        colour = c;
    }
};

// The colour comes as one number with red in the high byte, as rgbOf takes it apart. Used for
// gradient stops, for currentColor and, through svgColour, for the command line.
std::optional<int> colourOf(std::string_view text)
{
    ColourContext context;
    try {
        if (svgpp::value_parser<tag::type::color_optional_icc_color>::parse(
                tag::attribute::stop_color(), context, trimmed(text), tag::source::css())) {
            return context.colour;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// 0xFF8000 gives 255, 128 and 0.
Rgb rgbOf(int colour)
{
    return {static_cast<std::uint8_t>((colour >> 16) & 0xFF),
            static_cast<std::uint8_t>((colour >> 8) & 0xFF),
            static_cast<std::uint8_t>(colour & 0xFF)};
}

// Turns a length with its unit into user units. The library asks for the factory through
// length_factory, as the policy below tells it, and the factory needs the viewport's size for
// percentages.
struct LengthContext {
    svgpp::factory::length::unitless<> factory;
    double value = 0;
    using length_factory_type = svgpp::factory::length::unitless<>;
    const length_factory_type& length_factory() const { return factory; }
    template <class Tag>
    void set(Tag /*unused*/, double v)
    {
        value = v;
    }
};

using LengthPolicy = svgpp::length_policy<svgpp::policy::length::forward_to_method<LengthContext>>;

// Tag decides what a percentage is taken of, and name which attribute is read, so cx can be read
// with the tag of x. In a viewport of 300 by 150, "50%" is 150 with the tag x and 75 with y. A
// missing and an unreadable length both give nullopt, and the caller picks the default.
template <class Tag>
std::optional<double> lengthOf(const Node& node, const char* name, Tag /*unused*/,
                               const Viewport& viewport)
{
    const auto text = attributeOf(node, name);
    if (!text) {
        return std::nullopt;
    }
    LengthContext context;
    context.factory.set_viewport_size(viewport.width, viewport.height);
    try {
        if (svgpp::value_parser<tag::type::length, LengthPolicy>::parse(
                Tag(), context, trimmed(*text), tag::source::attribute())) {
            return context.value;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

struct TransformContext {
    Matrix matrix;
    void transform_matrix(const boost::array<double, 6>& m)
    {
        // Multiplied on the right, so that the transform written last meets a point first:
        // "translate(10) scale(2)" takes an x of 1 to 2 and then to 12.
        matrix = times(matrix, Matrix{m[0], m[1], m[2], m[3], m[4], m[5]});
    }
};

// nullopt where the transform can't be read.
std::optional<Matrix> transformOf(std::string_view text)
{
    TransformContext context;
    try {
        if (svgpp::value_parser<tag::type::transform_list>::parse(
                tag::attribute::transform(), context, text, tag::source::attribute())) {
            // The list counts only when it is read to its end; a part of it is not used.
            return context.matrix;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

struct ViewBox {
    double x = 0, y = 0, width = 0, height = 0;
};

struct ViewBoxContext {
    // Stays empty until the parser has four numbers to hand over. Their signs are not looked at
    // here, so the callers test width and height.
    std::optional<ViewBox> box;
    void set(tag::attribute::viewBox /*unused*/, double x, double y, double w, double h)
    {
        box = ViewBox{x, y, w, h};
    }
};

std::optional<ViewBox> viewBoxOf(const Node& node)
{
    const auto text = attributeOf(node, "viewBox");
    if (!text) {
        return std::nullopt;
    }
    ViewBoxContext context;
    try {
        svgpp::value_parser<tag::attribute::viewBox>::parse(tag::attribute::viewBox(), context,
                                                            *text, tag::source::attribute());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return context.box;
}

// The viewBox fitted into a viewport as preserveAspectRatio says.
struct AspectContext {
    // The size of the viewport the box is fitted into; width, height and box have to be set before
    // the parser calls set.
    double width, height;
    ViewBox box;
    Matrix matrix;
    template <class Align, class MeetOrSlice>
    void set(tag::attribute::preserveAspectRatio /*unused*/, bool /*unused*/, Align align,
             MeetOrSlice meet)
    {
        double tx = 0;
        double ty = 0;
        double sx = 1;
        double sy = 1;
        // Fills in a scale and a move for each axis. A box of 100 by 50 in a viewport of 200 by
        // 200 gets the scale 2 and, centred, a move of 50 down.
        svgpp::calculate_viewbox_transform<double>::calculate(
            width, height, box.x, box.y, box.width, box.height, align, meet, tx, ty, sx, sy);
        matrix = {sx, 0, 0, sy, tx, ty};
    }
    // The align value none stretches both axes on their own, so meet is passed only to fill the
    // parameter.
    void set(tag::attribute::preserveAspectRatio /*unused*/, bool /*unused*/,
             tag::value::none align)
    {
        set(tag::attribute::preserveAspectRatio(), false, align, tag::value::meet());
    }
};

Matrix viewBoxTransform(const Node& node, const ViewBox& box, double width, double height)
{
    AspectContext context{width, height, box, {}};
    // The default, centred and wholly visible, is worked out first. A readable preserveAspectRatio
    // writes over it, and a missing or broken one leaves it.
    context.set(tag::attribute::preserveAspectRatio(), false, tag::value::xMidYMid(),
                tag::value::meet());
    if (const auto text = attributeOf(node, "preserveAspectRatio")) {
        try {
            svgpp::value_parser<tag::attribute::preserveAspectRatio>::parse(
                tag::attribute::preserveAspectRatio(), context, trimmed(*text),
                tag::source::attribute());
        } catch (const std::exception&) {
        }
    }
    return context.matrix;
}

// A vertex a marker may stand on, in the path's own coordinates, with the
// directions of the segments that end and start there (none: no segment,
// or one of no length).
struct Vertex {
    double x = 0, y = 0;
    // A path's first vertex has no way in and its last one no way out unless the path is closed;
    // turnAt copes with either one missing.
    std::optional<FieldPoint> in, out;
};

std::optional<FieldPoint> directionOf(double dx, double dy)
{
    // A vector of no length has no angle, and atan2 would make it point right, so it is kept as
    // nothing.
    if (dx == 0 && dy == 0) {
        return std::nullopt;
    }
    return FieldPoint{dx, dy};
}

// Collects one element's outlines, flattened in the field.
struct Outline {
    // Held by reference: the matrix has to outlive the outline, as drawPath's does.
    const Matrix& toField;
    // In units of the field and not of the drawing, since curves are split after they are mapped
    // there.
    double flatness;
    // The points kept; beyond them, more than a frame holds, they are only
    // counted, so that a file of one endless path is refused in little memory.
    std::size_t room;
    std::vector<std::vector<FieldPoint>> paths;
    FieldPoint start{}, at{};
    // The subpath's start and the current point, in the path's own coordinates. Directions and
    // arcs are worked out there, before toField can turn or skew them.
    double startX = 0, startY = 0, atX = 0, atY = 0;
    // Goes on counting past room, so points may be more than the paths hold.
    std::size_t points = 0;
    bool curved = false;
    bool marked = false; // its vertices are kept, for markers
    std::vector<Vertex> vertices{};
    std::size_t subpathFirst = 0; // the vertex its subpath starts at
    bool inArc = false;           // an arc's pieces make no vertices of their own
    bool noLength = false;        // a segment of no length, which has no direction

    // Adds the vertex at (x, y) a segment ends at. The first pair is the segment's direction as it
    // leaves the current point, the second as it arrives. It reads atX and atY, so it has to be
    // called before they move on.
    void addVertex(double x, double y, double dx0, double dy0, double dx1, double dy1)
    {
        if (!marked || inArc || vertices.size() > room) {
            return;
        }
        if (vertices.empty()) {
            vertices.push_back({atX, atY, {}, {}});
        }
        const auto out = directionOf(dx0, dy0);
        const auto in = directionOf(dx1, dy1);
        noLength = noLength || !out || !in;
        // The way out belongs to the vertex before, which was stored when it was not yet known.
        vertices.back().out = out;
        vertices.push_back({x, y, in, {}});
    }
    void add(FieldPoint p)
    {
        if (++points <= room) {
            paths.back().push_back(p);
        }
    }
    void path_move_to(double x, double y, tag::coordinate::absolute /*unused*/)
    {
        // With room used up no further subpath is begun either, or a file of nothing but moves
        // would make paths grow without a point being kept. The first one is always made, since
        // add needs a path to put its point in.
        if (points < room || paths.empty()) {
            paths.emplace_back();
        }
        startX = atX = x;
        startY = atY = y;
        if (marked && vertices.size() <= room) {
            vertices.push_back({x, y, {}, {}});
            // Remembered for closing, which has to find the direction of the subpath's first
            // segment.
            subpathFirst = vertices.size() - 1;
        }
        add(apply(toField, x, y));
    }
    void path_line_to(double x, double y, tag::coordinate::absolute /*unused*/)
    {
        // Drawing without a move first starts at the origin, so that add has a path to go on with.
        if (paths.empty()) {
            path_move_to(0, 0, tag::coordinate::absolute());
        }
        addVertex(x, y, x - atX, y - atY, x - atX, y - atY);
        atX = x;
        atY = y;
        add(apply(toField, x, y));
    }
    // Splits the curve in half until each piece is flat enough and adds only the end of a piece,
    // since its start is already the last point. The first half is done first, which keeps the
    // points in drawing order.
    void bezier(FieldPoint p0, FieldPoint p1, FieldPoint p2, FieldPoint p3, int depth)
    {
        // The curve lies within the control points' distance from its chord.
        const double dx = p3.x - p0.x;
        const double dy = p3.y - p0.y;
        const double length = std::sqrt(dx * dx + dy * dy);
        // The distance of a control point from the chord's line, by the cross product over the
        // chord's length. A loop whose ends meet has no such line, so the distance from the start
        // is taken instead.
        const auto away = [&](FieldPoint p) {
            return length > 1e-9
                       ? std::abs((p.x - p0.x) * dy - (p.y - p0.y) * dx) / length
                       : std::sqrt((p.x - p0.x) * (p.x - p0.x) + (p.y - p0.y) * (p.y - p0.y));
        };
        // The depth limit ends the splitting for coordinates that never come out flat; one curve
        // gives at most 2^18 = 262144 points.
        if (depth >= 18 || std::max(away(p1), away(p2)) <= flatness) {
            add(p3);
            return;
        }
        const auto mid = [](FieldPoint u, FieldPoint v) {
            return FieldPoint{(u.x + v.x) / 2, (u.y + v.y) / 2};
        };
        // De Casteljau's halving: repeated midpoints give the control points of both halves, and m
        // is the point of the curve at its middle, shared by the two.
        const FieldPoint a = mid(p0, p1);
        const FieldPoint b = mid(p1, p2);
        const FieldPoint c = mid(p2, p3);
        const FieldPoint ab = mid(a, b);
        const FieldPoint bc = mid(b, c);
        const FieldPoint m = mid(ab, bc);
        bezier(p0, a, ab, m, depth + 1);
        bezier(m, bc, c, p3, depth + 1);
    }
    void path_cubic_bezier_to(double x1, double y1, double x2, double y2, double x, double y,
                              tag::coordinate::absolute /*unused*/)
    {
        if (paths.empty()) {
            path_move_to(0, 0, tag::coordinate::absolute());
        }
        // Tells convert that a coarser flatness could save points, which is not so for straight
        // lines alone.
        curved = true;
        // Its tangents at the ends, from the first control point that differs.
        const auto differ = [](double a, double b, double c, double d) { return a != b || c != d; };
        // A control point lying on its end gives no direction, so the next one that differs is
        // used. With the first control point on the start, the curve leaves towards the second.
        const bool first = differ(x1, atX, y1, atY);
        const bool second = differ(x2, atX, y2, atY);
        const bool last = differ(x, x2, y, y2);
        const bool before = differ(x, x1, y, y1);
        addVertex(x, y,
                  first    ? x1 - atX
                  : second ? x2 - atX
                           : x - atX,
                  first    ? y1 - atY
                  : second ? y2 - atY
                           : y - atY,
                  last     ? x - x2
                  : before ? x - x1
                           : x - atX,
                  last     ? y - y2
                  : before ? y - y1
                           : y - atY);
        // The control points are mapped to the field before the splitting. An affine map of them
        // gives the mapped curve, and the flatness then means the same under every transform.
        bezier(apply(toField, atX, atY), apply(toField, x1, y1), apply(toField, x2, y2),
               apply(toField, x, y), 0);
        atX = x;
        atY = y;
    }
    // An arc through the library's endpoint-to-centre conversion, which
    // corrects radii too small to reach the end as SVG does; then in cubic
    // pieces of at most a quarter turn each. An arc of no radius is a line.
    void path_elliptical_arc_to(double rx, double ry, double rotation, bool large, bool sweep,
                                double x, double y, tag::coordinate::absolute /*unused*/)
    {
        if (paths.empty()) {
            path_move_to(0, 0, tag::coordinate::absolute());
        }
        // An arc that ends where it starts is left out, as SVG has it: the centre could not be
        // told from two equal points.
        if (x == atX && y == atY) {
            return;
        }
        rx = std::abs(rx);
        ry = std::abs(ry);
        const double pi = std::acos(-1.0);
        const double phi = rotation * pi / 180;
        double cx = 0;
        double cy = 0;
        double theta1 = 0;
        double theta2 = 0;
        // With a radius of 0 there is no ellipse to find the centre of; the angles stay 0 and the
        // test below makes a line of it.
        if (rx > 0 && ry > 0) {
            svgpp::arc_endpoint_to_center(atX, atY, x, y, rx, ry, phi, large, sweep, cx, cy, theta1,
                                          theta2);
        }
        // The angles alone don't tell which way round, so the turn is given the sign that sweep
        // asks for. From 350 to 10 degrees the difference is -340; with sweep a full turn is added
        // and 20 is left.
        double turn = theta2 - theta1;
        if (sweep && turn < 0) {
            turn += 2 * pi;
        } else if (!sweep && turn > 0) {
            turn -= 2 * pi;
        }
        // Huge or unusable numbers can give a centre or turn that is not finite. Such an arc ends
        // as a straight line and does not count as curved.
        const bool drawable = rx > 0 && ry > 0 && std::isfinite(cx) && std::isfinite(cy) &&
                              std::isfinite(turn) && std::isfinite(rx) && std::isfinite(ry);
        if (!drawable) {
            path_line_to(x, y, tag::coordinate::absolute());
            return;
        }
        const double c = std::cos(phi);
        const double s = std::sin(phi);
        // The ellipse's point at the angle t, turned by phi and moved to the centre. along below
        // is its derivative, which gives the direction of the tangent.
        const auto on = [&](double t) {
            return FieldPoint{cx + c * rx * std::cos(t) - s * ry * std::sin(t),
                              cy + s * rx * std::cos(t) + c * ry * std::sin(t)};
        };
        const auto along = [&](double t) {
            return FieldPoint{-c * rx * std::sin(t) - s * ry * std::cos(t),
                              -s * rx * std::sin(t) + c * ry * std::cos(t)};
        };
        const int pieces =
            std::clamp(static_cast<int>(std::ceil(std::abs(turn) / (pi / 2) - 1e-9)), 1, 4);
        const double step = turn / pieces;
        // How long the control handles are for a cubic to follow the arc, as a part of the
        // derivative. For a quarter turn it is 4/3 tan(22.5 degrees), about 0.552. With a turn the
        // other way it is negative, which points the handles backwards as needed.
        const double handle = 4.0 / 3 * std::tan(step / 4);
        const FieldPoint outward = along(theta1);
        const FieldPoint inward = along(theta1 + turn);
        // One vertex for the whole arc, added while the current point is still its start.
        // Multiplying by handle matters for the sign only: it turns the tangents the way the arc
        // is drawn.
        addVertex(x, y, handle * outward.x, handle * outward.y, handle * inward.x,
                  handle * inward.y);
        inArc = true;
        for (int i = 0; i < pieces; ++i) {
            const double a = theta1 + step * i;
            // The last piece ends at the full turn and not at a sum of steps, which could miss it
            // by rounding.
            const double b = i + 1 == pieces ? theta1 + turn : a + step;
            // The ends of the arc are the points given in the path, not ones worked out from the
            // angles, so that the neighbouring segments join without a gap.
            const FieldPoint p0 = i == 0 ? FieldPoint{atX, atY} : on(a);
            const FieldPoint p3 = i + 1 == pieces ? FieldPoint{x, y} : on(b);
            const FieldPoint d0 = along(a);
            const FieldPoint d3 = along(b);
            path_cubic_bezier_to(p0.x + handle * d0.x, p0.y + handle * d0.y, p3.x - handle * d3.x,
                                 p3.y - handle * d3.y, p3.x, p3.y, tag::coordinate::absolute());
        }
        inArc = false;
    }
    void path_close_subpath()
    {
        if (!paths.empty()) {
            // Closed: its last vertex turns into its first segment.
            addVertex(startX, startY, startX - atX, startY - atY, startX - atX, startY - atY);
            // A closed subpath has no loose end: the marker on its last vertex turns between the
            // closing segment and the first one.
            if (marked && !inArc && subpathFirst < vertices.size()) {
                vertices.back().out = vertices[subpathFirst].out;
            }
            add(apply(toField, startX, startY));
            // A segment that follows without a new move starts where the closed subpath began.
            atX = startX;
            atY = startY;
        }
    }
    // Called by the library at the end of the data. Nothing is left to finish, since points are
    // stored as they come.
    void path_exit() {}
};

// Absolute coordinates and every curve a cubic one, as the library's
// minimal policy has them, but arcs left to the outline.
struct PathEvents : svgpp::policy::path::minimal {
    // cppcheck-suppress unusedStructMember
    static const bool arc_as_cubic_bezier = false; // read by the library
};
using PathPolicy = svgpp::path_policy<PathEvents>;

// False where the data breaks off: what came before it is drawn.
bool readPathData(std::string_view data, Outline& outline)
{
    try {
        return svgpp::value_parser<tag::type::path_data, PathPolicy>::parse(
            tag::attribute::d(), outline, data, tag::source::attribute());
    } catch (const std::exception&) {
        // An exception counts like a break in the data. The outline keeps what it was given up to
        // there.
        return false;
    }
}

std::string number(double value)
{
    char text[40];
    // 17 significant digits bring a double back unchanged when the path parser reads the text
    // again. 0.1 is written as 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// A reference to an internal entity: where its expansion lies in the
// expanded text, and where the reference lies in the file.
struct Expansion {
    // Both ranges leave out their end. Only references at the top level are recorded, in the order
    // of the text, which the binary search below relies on.
    std::size_t from = 0, to = 0;
    std::size_t source = 0, sourceEnd = 0;
};

// The offset in the file of an offset in the expanded text: within an
// expansion, its reference's, so that an element an entity brings in has
// the line of its reference.
std::size_t sourceOffsetOf(const std::vector<Expansion>& expansions, std::size_t at)
{
    // Finds the first expansion that starts behind the offset; the one before it holds the offset
    // or ends ahead of it.
    const auto after =
        std::upper_bound(expansions.begin(), expansions.end(), at,
                         [](std::size_t offset, const Expansion& e) { return offset < e.from; });
    if (after == expansions.begin()) {
        // Before the first reference the two texts have the same offsets, because the DOCTYPE was
        // replaced by as many blanks.
        return at;
    }
    const Expansion& e = *std::prev(after);
    // For a reference at 100 to 108 that expands to 100 to 130, the offset 110 goes back to 100,
    // and 135 becomes 108 + 5 = 113.
    return at < e.to ? e.source : e.sourceEnd + (at - e.to);
}

// The features of a static renderer of SVG 1.1 that a drawing may ask for,
// as librsvg grants them.
constexpr std::array<std::string_view, 20> grantedFeatures = {"SVG",
                                                              "SVG-static",
                                                              "Structure",
                                                              "BasicStructure",
                                                              "ContainerAttribute",
                                                              "ConditionalProcessing",
                                                              "Image",
                                                              "Style",
                                                              "Shape",
                                                              "BasicText",
                                                              "BasicPaintAttribute",
                                                              "OpacityAttribute",
                                                              "BasicGraphicsAttribute",
                                                              "Marker",
                                                              "Gradient",
                                                              "Pattern",
                                                              "Mask",
                                                              "Filter",
                                                              "BasicFilter",
                                                              "View"};

// The words of a list parted by blanks or by commas.
std::vector<std::string_view> wordsOf(std::string_view text, std::string_view between)
{
    // The words are views into text. Pieces that are empty once trimmed are dropped, so doubled
    // separators do no harm.
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find_first_of(between, at), text.size());
        if (const std::string_view word = trimmed(text.substr(at, end - at)); !word.empty()) {
            words.push_back(word);
        }
        at = end + 1;
    }
    return words;
}

bool featureGranted(std::string_view feature)
{
    // The whole name has to match, capitals included; a feature under another address is not
    // granted.
    constexpr std::string_view prefix = "http://www.w3.org/TR/SVG11/feature#";
    return feature.starts_with(prefix) &&
           std::find(grantedFeatures.begin(), grantedFeatures.end(),
                     feature.substr(prefix.size())) != grantedFeatures.end();
}

// A language tag of the list that is English: "en" itself, or "en-" and a
// region, in any case.
bool languageMatches(std::string_view languages)
{
    // "fr, en-GB" passes by its second word and "english" does not, since no hyphen follows the
    // first two letters. An empty list matches nothing.
    const auto words = wordsOf(languages, ",");
    return std::any_of(words.begin(), words.end(), [](std::string_view tag) {
        const std::string lower = lowered(tag);
        return lower == drawingLanguage ||
               (lower.starts_with(drawingLanguage) && lower[drawingLanguage.size()] == '-');
    });
}

// Whether a switch's child may be the one drawn: every feature it asks for
// granted, no extension asked for, and its language, if it names any,
// English.
bool conditionsPass(const Node& node)
{
    if (const auto features = attributeOf(node, "requiredFeatures")) {
        const auto words = wordsOf(*features, " \t\r\n");
        // An empty list of features passes, because nothing in it is refused.
        if (!std::all_of(words.begin(), words.end(), featureGranted)) {
            return false;
        }
    }
    if (const auto extensions = attributeOf(node, "requiredExtensions");
        extensions && !trimmed(*extensions).empty()) {
        // An attribute that is there but blank asks for no extension and does not count against
        // the child.
        return false;
    }
    if (const auto languages = attributeOf(node, "systemLanguage")) {
        return languageMatches(*languages);
    }
    return true;
}

// The state of reading one file. collect fills rules and ids from the whole tree first; then draw
// goes down the tree, handing style, matrix and viewport on by argument, while the stacks below
// tell what is being drawn at the moment. addOutline puts the finished lines into drawing. The
// node pointers point into the document that readInto holds and are of no use after it returns.
struct Reader {
    Reader(const SvgSettings& given, std::string_view bytes) : settings(given), original(bytes) {}
    const SvgSettings& settings;
    std::string_view original; // the file, as its lines are counted
    std::vector<Expansion> expansions;
    // The start of the text the parser worked on, needed to turn a node's name pointer into an
    // offset.
    const char* buffer = nullptr;
    SvgDrawing drawing;
    std::vector<Rule> rules;
    // The first element with an id keeps it. The transparent comparison allows lookups by
    // string_view without making a string.
    std::map<std::string, const Node*, std::less<>> ids;
    std::set<std::string> noted;
    std::vector<const Node*> uses;         // the use elements being drawn, for a use of itself
    // drawClipped adds to this list and takes away again around its children; addOutline cuts a
    // line by every box in it.
    std::vector<ClipBox> clips;            // the viewports being drawn into, outermost first
    std::vector<const Node*> markersDrawn; // for a marker drawn within itself
    std::set<const Node*> selfMarked;      // warned of once each
    std::size_t markersPlaced = 0;         // markers within markers multiply
    bool gradientNoted = false;

    // The name lies inside the parsed text, so its distance from buffer is the element's place.
    // Lines are counted in the original file, which the parser has not written into and which has
    // no entities expanded.
    std::size_t lineOf(const Node& node) const
    {
        const std::size_t at =
            sourceOffsetOf(expansions, static_cast<std::size_t>(node.name() - buffer));
        return 1 +
               static_cast<std::size_t>(std::count(
                   original.begin(),
                   original.begin() + static_cast<std::ptrdiff_t>(std::min(at, original.size())),
                   '\n'));
    }
    std::string where(const Node& node) const
    {
        // The name comes from the file and goes to a terminal, so control characters in it are
        // escaped.
        return "line " + std::to_string(lineOf(node)) + ": <" + escapedForTerminal(nameOf(node)) +
               ">";
    }
    void warn(const std::string& text) { drawing.messages.push_back({true, text}); }
    void note(const std::string& text) { drawing.messages.push_back({false, text}); }
    // kind decides what counts as the same note; the text may differ, since it names the element
    // that came first.
    void noteOnce(const std::string& kind, const std::string& text)
    {
        if (noted.insert(kind).second) {
            note(text + " (said once)");
        }
    }

    // Runs over the whole tree before anything is drawn. That way a use can refer to an element
    // further down, and a style element at the end applies to shapes before it.
    void collect(const Node& node, std::size_t depth)
    {
        if (depth > mostSvgDepth) {
            return;
        }
        if (const auto id = attributeOf(node, "id")) {
            // emplace leaves an id that is already there alone, so of two equal ids the first in
            // the file is the one referred to.
            ids.emplace(std::string(*id), &node);
        }
        if (isSvgElement(node) && nameOf(node) == "style") {
            bool skipped = false;
            for (const Node* child = node.first_node(); child != nullptr;
                 child = child->next_sibling()) {
                // A sheet may stand in the element as plain text or as CDATA, and in several
                // pieces; each piece is read as a sheet of its own.
                if (child->type() == rapidxml_ns::node_data ||
                    child->type() == rapidxml_ns::node_cdata) {
                    readStyleSheet({child->value(), child->value_size()}, rules, skipped);
                }
            }
            if (skipped) {
                noteOnce("selectors", where(node) +
                                          ": only rules of an element's name, .class, #id or * are "
                                          "read; others are skipped");
            }
        }
        for (const Node* child = node.first_node(); child != nullptr;
             child = child->next_sibling()) {
            if (child->type() == rapidxml_ns::node_element) {
                collect(*child, depth + 1);
            }
        }
    }

    const Node* referenced(std::string_view href) const
    {
        // Only references within the file are followed; an address of another document gives
        // nullptr like an unknown id.
        if (href.empty() || href.front() != '#') {
            return nullptr;
        }
        const auto found = ids.find(href.substr(1));
        return found == ids.end() ? nullptr : found->second;
    }

    // The first stop's colour of a gradient, through its href chain.
    std::optional<std::pair<int, double>> firstStop(const Node& gradient) const
    {
        const Node* at = &gradient;
        // Gradients may take their stops from one another. The count ends a chain that runs in a
        // circle, and then there is no stop.
        for (int hops = 0; at != nullptr && hops < 32; ++hops) {
            for (const Node* child = at->first_node(); child != nullptr;
                 child = child->next_sibling()) {
                if (isSvgElement(*child) && nameOf(*child) == "stop") {
                    const auto declared = declaredOf(*child, rules);
                    const auto colour = declared.find("stop-color");
                    const auto opacity = declared.find("stop-opacity");
                    // A stop without a colour is black, and so is one whose colour can't be read.
                    const auto rgb =
                        colour == declared.end() ? std::optional<int>(0) : colourOf(colour->second);
                    return std::pair{rgb.value_or(0), opacity == declared.end()
                                                          ? 1.0
                                                          : opacityOf(opacity->second, 1)};
                }
            }
            // Reached only when this gradient has no stop of its own, so its own stops come before
            // those of the gradient it refers to.
            const auto href = hrefOf(*at);
            at = href ? referenced(*href) : nullptr;
        }
        return std::nullopt;
    }

    // The colour a paint draws in; nullopt for none.
    std::optional<DrawnLine> colourOfPaint(const std::string& text, const Style& style,
                                           const Node& node, double opacity)
    {
        Paint paint = paintOf(text);
        DrawnLine line;
        // The opacity down the tree times the one of this paint. A gradient's stop multiplies its
        // own into it below.
        line.opacity = style.opacity * opacity;
        if (paint.kind == Paint::Kind::reference) {
            const Node* target = referenced("#" + paint.id);
            const std::string_view kind = target == nullptr ? "" : nameOf(*target);
            if ((kind == "linearGradient" || kind == "radialGradient")) {
                if (const auto stop = firstStop(*target)) {
                    if (!gradientNoted) {
                        gradientNoted = true;
                        note(where(node) +
                             ": gradients are drawn in their first stop's colour (said once)");
                    }
                    line.colour = rgbOf(stop->first);
                    line.opacity *= stop->second;
                    return line;
                }
                // A gradient without stops draws nothing, even when a fallback stands behind the
                // reference.
                return std::nullopt; // no stop: no paint
            }
            // The fallback is taken before patterns are looked at, so a pattern with a colour
            // behind it is drawn in that colour.
            if (paint.fallbackKind) {
                paint.kind = *paint.fallbackKind;
                paint.colour = paint.fallbackColour;
            } else if (kind == "pattern") {
                noteOnce("pattern", where(node) + ": patterns are drawn in the element's colour");
                // Goes on to the currentColour case below, which takes the style's color property.
                paint.kind = Paint::Kind::currentColour;
            } else {
                warn(where(node) +
                     ": its paint refers to nothing that can be drawn; it is not drawn");
                return std::nullopt;
            }
        }
        // Also reached by a fallback that is wrong. The shape is drawn in black, since its outline
        // is still known.
        if (paint.kind == Paint::Kind::wrong) {
            warn(where(node) + ": paint '" + shortenedForTerminal(text, 40) +
                 "' can't be read; drawn in black");
            paint.kind = Paint::Kind::colour;
            paint.colour = 0;
        }
        if (paint.kind == Paint::Kind::none) {
            return std::nullopt;
        }
        if (paint.kind == Paint::Kind::currentColour) {
            const auto colour = style.color.empty() ? std::nullopt : colourOf(style.color);
            // Marks that the black is no choice of the drawing's: framePoints treats such a line
            // as black whatever colour is stored.
            line.unsetColour = !colour;
            line.colour = rgbOf(colour.value_or(0));
            return line;
        }
        line.colour = rgbOf(paint.colour);
        return line;
    }

    // Picks the one colour the outline is drawn in, cuts it to the viewports and adds its subpaths
    // to the drawing as lines. The outline's paths are moved out, so they can't be used
    // afterwards.
    void addOutline(const Node& node, const Style& style, Outline& outline)
    {
        // Stroked: the stroke's colour; otherwise the fill's.
        std::optional<DrawnLine> look;
        if (paintOf(style.stroke).kind != Paint::Kind::none) {
            look = colourOfPaint(style.stroke, style, node, style.strokeOpacity);
        }
        // Tried also when the stroke named a paint that turned out to give nothing, such as a
        // gradient without stops.
        if (!look && paintOf(style.fill).kind != Paint::Kind::none) {
            look = colourOfPaint(style.fill, style, node, style.fillOpacity);
        }
        if (!look || !style.visible) {
            return;
        }
        // Set before the outline can be refused for its size, because convert asks it when it
        // looks for a flatness that fits.
        drawing.curved = drawing.curved || outline.curved;
        // Not all the points were kept, so there is nothing whole to cut. The count alone makes
        // convert refuse the drawing.
        if (outline.points > outline.room) {
            drawing.points += outline.points; // refused: counted before any cut
            return;
        }
        // The parts left by one box go on to the next, so what remains lies inside every viewport
        // around the shape. With no box the paths stay as they are.
        for (const ClipBox& box : clips) {
            std::vector<std::vector<FieldPoint>> kept;
            for (const std::vector<FieldPoint>& points : outline.paths) {
                std::vector<std::vector<FieldPoint>> parts = clippedTo(box, points);
                kept.insert(kept.end(), std::make_move_iterator(parts.begin()),
                            std::make_move_iterator(parts.end()));
            }
            outline.paths = std::move(kept);
        }
        for (std::vector<FieldPoint>& points : outline.paths) {
            drawing.points += points.size();
            // The points are still counted when the lines are no longer kept, so that the message
            // can give the full number.
            if (drawing.points > settings.mostPoints) {
                continue;
            }
            DrawnLine line = *look;
            line.points = std::move(points);
            drawing.lines.push_back(std::move(line));
        }
    }

    void drawPath(const Node& node, const std::string& data, const Style& style, const Matrix& ctm,
                  const Viewport& vp, std::size_t depth, bool markable)
    {
        // One more than the drawing may hold, so that an outline which is just too large is still
        // kept whole and cutting may bring it down to size.
        Outline outline{ctm, settings.flatness, settings.mostPoints + 1, {}};
        // Vertices cost memory and time, so they are collected only for a shape that may carry
        // markers and names at least one.
        outline.marked = markable && std::any_of(style.markers.begin(), style.markers.end(),
                                                 [](const std::string& m) { return m != "none"; });
        if (!readPathData(data, outline)) {
            warn(where(node) + ": its path data breaks off; drawn up to the error");
        }
        addOutline(node, style, outline);
        // After the shape itself, so its markers come behind it in the drawing order. They use the
        // vertices, which addOutline leaves alone, and are drawn even where the shape has no
        // paint.
        if (outline.marked && style.visible) {
            drawMarkers(node, style, ctm, vp, depth, outline);
        }
    }

    // The marker a marker property names; nullptr for none or for one not in the file.
    const Node* markerOf(std::string_view text) const
    {
        text = trimmed(text);
        // The shortest text let through is "url()", for which the part between the brackets is
        // empty and refers to nothing.
        if (text.size() < 5 || text.substr(0, 4) != "url(" || text.back() != ')') {
            return nullptr;
        }
        std::string_view inside = trimmed(text.substr(4, text.size() - 5));
        // url("#tip") and url(#tip) name the same marker, so a matching pair of quotes is taken
        // off.
        if (inside.size() >= 2 && (inside.front() == '"' || inside.front() == '\'') &&
            inside.back() == inside.front()) {
            inside = trimmed(inside.substr(1, inside.size() - 2));
        }
        const Node* found = referenced(inside);
        return found != nullptr && isSvgElement(*found) && nameOf(*found) == "marker" ? found
                                                                                      : nullptr;
    }

    // An element's properties as cascaded down its own ancestors, wherever
    // it is drawn from.
    Style styleInPlace(const Node& node) const
    {
        // Goes up to the root and cascades on the way back down. The document above the root is no
        // element, which ends the recursion. A marker needs this because its content inherits from
        // where it is written and not from the shape it is put on.
        const Node* parent = node.parent();
        const Style above = parent != nullptr && parent->type() == rapidxml_ns::node_element
                                ? styleInPlace(*parent)
                                : Style{};
        bool displayed = true;
        return styleOf(node, above, rules, displayed);
    }

    // The markers at every vertex: the first's, the last's, the mid ones'.
    void drawMarkers(const Node& node, const Style& style, const Matrix& ctm, const Viewport& vp,
                     std::size_t depth, const Outline& outline)
    {
        std::array<const Node*, 3> markers{};
        for (std::size_t kind = 0; kind < markers.size(); ++kind) {
            const Node* marker = markerOf(style.markers.at(kind));
            // A marker whose content carries the same marker would go on forever. Only the kind
            // concerned is dropped; the shape's other markers are still drawn.
            if (marker != nullptr &&
                std::find(markersDrawn.begin(), markersDrawn.end(), marker) != markersDrawn.end()) {
                // Met again for every vertex the outer marker stands on, so the warning is tied to
                // the element and told once.
                if (selfMarked.insert(&node).second) {
                    warn(where(node) + ": its marker draws itself; it is not drawn again");
                }
                marker = nullptr;
            }
            markers.at(kind) = marker;
        }
        const std::vector<Vertex>& vertices = outline.vertices;
        bool drawn = false;
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            for (std::size_t kind = 0; kind < markers.size(); ++kind) {
                // A path of a single vertex gets both its start and its end marker. The vertices
                // of several subpaths are one list, so the ends of the inner ones get mid markers.
                const bool here = kind == 0   ? i == 0
                                  : kind == 2 ? i + 1 == vertices.size()
                                              : i > 0 && i + 1 < vertices.size();
                if (here && markers.at(kind) != nullptr) {
                    // Counted over the whole file: a path of 100 vertices in a marker that stands
                    // on 100 vertices already makes 10000.
                    if (++markersPlaced > mostSvgElements) {
                        noteOnce("marker count", where(node) + ": more than " +
                                                     std::to_string(mostSvgElements) +
                                                     " markers; the rest are not drawn");
                        return;
                    }
                    drawMarker(*markers.at(kind), kind, vertices[i], style, ctm, vp, depth);
                    drawn = true;
                }
            }
        }
        if (drawn && outline.noLength) {
            noteOnce("marker directions",
                     where(node) + ": a marker where a segment has no length is turned by the "
                                   "segments beside it only");
        }
    }

    static double turnAt(const Vertex& vertex, std::size_t kind)
    {
        const auto angle = [](FieldPoint d) { return std::atan2(d.y, d.x); };
        // At the start the way out counts; without one the way in is used, and with neither the
        // marker is not turned.
        if (kind == 0 || !vertex.in) {
            return vertex.out ? angle(*vertex.out) : vertex.in ? angle(*vertex.in) : 0;
        }
        if (kind == 2 || !vertex.out) {
            return angle(*vertex.in);
        }
        // The bisector of the way in and the way out.
        const double pi = std::acos(-1.0);
        const double in = angle(*vertex.in);
        // Half the difference of the two angles is added to the way in. From 170 to -170 degrees
        // the half is -170, more than a quarter turn, so half a turn is taken off: 170 - 170 - 180
        // = -180, which points left between the two.
        const double half = (angle(*vertex.out) - in) / 2;
        return std::abs(half) > pi / 2 ? in + half - pi : in + half;
    }

    // Takes "45" and "45deg"; another unit makes it no number, and the marker then stays unturned.
    static std::optional<double> degreesOf(std::string_view text)
    {
        text = trimmed(text);
        if (text.size() > 3 && text.substr(text.size() - 3) == "deg") {
            text.remove_suffix(3);
        }
        return numberOf(text);
    }

    // One marker at one vertex: its content placed there, turned as its
    // orient says, scaled to the stroke, and cut to its viewport.
    void drawMarker(const Node& marker, std::size_t kind, const Vertex& vertex, const Style& style,
                    const Matrix& ctm, const Viewport& vp, std::size_t depth)
    {
        const double pi = std::acos(-1.0);
        // A missing orient is empty text, which matches no keyword and is no number, so the turn
        // stays 0.
        const std::string_view orient = trimmed(attributeOf(marker, "orient").value_or(""));
        double turn = 0;
        if (orient == "auto") {
            turn = turnAt(vertex, kind);
        } else if (orient == "auto-start-reverse") {
            // Half a turn more at the start only, so that one arrow shape points outwards at both
            // ends.
            turn = turnAt(vertex, kind) + (kind == 0 ? pi : 0);
        } else if (const auto degrees = degreesOf(orient)) {
            turn = *degrees * pi / 180;
        }
        const bool userSpace =
            trimmed(attributeOf(marker, "markerUnits").value_or("")) == "userSpaceOnUse";
        // By default a marker grows with the stroke: a markerWidth of 3 on a stroke of 2 covers 6
        // units.
        const double scale = userSpace ? 1 : style.strokeWidth;
        const double width =
            lengthOf(marker, "markerWidth", tag::attribute::markerWidth(), vp).value_or(3);
        const double height =
            lengthOf(marker, "markerHeight", tag::attribute::markerHeight(), vp).value_or(3);
        // A stroke width of 0 takes the markers away too, unless they are sized in user space.
        if (width <= 0 || height <= 0 || scale <= 0) {
            return;
        }
        // Without a viewBox the content uses the marker's own units, so the cutting rectangle
        // starts at 0, 0 and fit changes nothing.
        ViewBox box{0, 0, width, height};
        Viewport inside{width, height};
        Matrix fit{1, 0, 0, 1, 0, 0};
        if (const auto viewBox = viewBoxOf(marker)) {
            if (viewBox->width <= 0 || viewBox->height <= 0) {
                return;
            }
            fit = viewBoxTransform(marker, *viewBox, width, height);
            box = *viewBox;
            inside = {viewBox->width, viewBox->height};
        }
        // The reference point is given in the content's units and is taken through fit, so that it
        // can be subtracted behind it. Its percentages are of the viewBox.
        const FieldPoint ref =
            apply(fit, lengthOf(marker, "refX", tag::attribute::refX(), inside).value_or(0),
                  lengthOf(marker, "refY", tag::attribute::refY(), inside).value_or(0));
        const double c = std::cos(turn);
        const double s = std::sin(turn);
        Matrix placed =
            times(ctm, Matrix{c * scale, s * scale, -s * scale, c * scale, vertex.x, vertex.y});
        // Read from the right, a point of the content is fitted, moved so that the reference point
        // is at 0, turned and scaled, and set on the vertex. With a viewBox 10 wide, markerWidth 5
        // and refX 10, the content's x of 10 becomes 5, then 0, and so lands on the vertex.
        placed = times(times(placed, Matrix{1, 0, 0, 1, -ref.x, -ref.y}), fit);
        // Stays on the stack while the content is drawn; drawMarkers looks there for a marker
        // within itself.
        markersDrawn.push_back(&marker);
        // placed is given twice because box is in the content's own units, so the same matrix
        // places both the content and its rectangle.
        drawClipped(marker, styleInPlace(marker), placed, inside, depth + 1, placed, box);
        markersDrawn.pop_back();
    }

    // Writes each basic shape as path data and sends it through drawPath, so that flattening,
    // markers and colours have one way only. A shape of no size returns before that and draws
    // nothing.
    void drawShape(const Node& node, std::string_view name, const Style& style, const Matrix& ctm,
                   const Viewport& vp, std::size_t depth)
    {
        std::string data;
        // The three lambdas differ in what a percentage is taken of: the viewport's width, its
        // height, or its diagonal for a circle's radius.
        const auto x = [&](const char* n) {
            return lengthOf(node, n, tag::attribute::x(), vp).value_or(0);
        };
        const auto y = [&](const char* n) {
            return lengthOf(node, n, tag::attribute::y(), vp).value_or(0);
        };
        const auto r = [&](const char* n) {
            return lengthOf(node, n, tag::attribute::r(), vp).value_or(0);
        };
        if (name == "path") {
            data = std::string(attributeOf(node, "d").value_or(""));
        } else if (name == "rect") {
            const double left = x("x");
            const double top = y("y");
            const double width = lengthOf(node, "width", tag::attribute::width(), vp).value_or(0);
            const double height =
                lengthOf(node, "height", tag::attribute::height(), vp).value_or(0);
            // Kept as optionals, because a missing radius takes the value of the other one, while
            // a radius of 0 means a square corner.
            auto rx = lengthOf(node, "rx", tag::attribute::rx(), vp);
            auto ry = lengthOf(node, "ry", tag::attribute::ry(), vp);
            if (width <= 0 || height <= 0) {
                return;
            }
            // A radius is at most half its side: with a width of 10, an rx of 8 becomes 5. The
            // sizes were tested above, so the upper limit of the clamp is above its lower one.
            double cx = std::clamp(rx.value_or(ry.value_or(0)), 0.0, width / 2);
            double cy = std::clamp(ry.value_or(rx.value_or(0)), 0.0, height / 2);
            if (cx <= 0 || cy <= 0) {
                data = "M" + number(left) + "," + number(top) + "h" + number(width) + "v" +
                       number(height) + "h" + number(-width) + "z";
            } else {
                const std::string arc = "a" + number(cx) + "," + number(cy) + " 0 0 1 ";
                // Starts behind the top left corner and goes round by the right, bottom and left
                // sides. A side may have the length 0 when two corners take it up whole.
                data = "M" + number(left + cx) + "," + number(top) + "h" + number(width - 2 * cx) +
                       arc + number(cx) + "," + number(cy) + "v" + number(height - 2 * cy) + arc +
                       number(-cx) + "," + number(cy) + "h" + number(2 * cx - width) + arc +
                       number(-cx) + "," + number(-cy) + "v" + number(2 * cy - height) + arc +
                       number(cx) + "," + number(-cy) + "z";
            }
        } else if (name == "circle" || name == "ellipse") {
            const double cx = x("cx");
            const double cy = y("cy");
            const double rx = name == "circle" ? r("r") : x("rx");
            // A circle takes the same number for both, so that a radius in percent is not resolved
            // against two different sides.
            const double ry = name == "circle" ? rx : y("ry");
            if (rx <= 0 || ry <= 0) {
                return;
            }
            // Four quarter turns from the rightmost point. A single arc would end where it starts,
            // and such an arc is left out.
            const std::string arc = "A" + number(rx) + "," + number(ry) + " 0 0 1 ";
            data = "M" + number(cx + rx) + "," + number(cy) + arc + number(cx) + "," +
                   number(cy + ry) + arc + number(cx - rx) + "," + number(cy) + arc + number(cx) +
                   "," + number(cy - ry) + arc + number(cx + rx) + "," + number(cy) + "z";
        } else if (name == "line") {
            const double x1 = x("x1");
            const double y1 = y("y1");
            const double x2 = x("x2");
            const double y2 = y("y2");
            if (x1 == x2 && y1 == y2) {
                return;
            }
            data = "M" + number(x1) + "," + number(y1) + "L" + number(x2) + "," + number(y2);
        } else { // polyline, polygon
            const std::string points(trimmed(attributeOf(node, "points").value_or("")));
            if (points.empty()) {
                return;
            }
            // Pairs behind the first one of a move are lines in path data, so the list can be used
            // as it stands: "0,0 10,0 10,10" becomes "M0,0 10,0 10,10z" for a polygon.
            data = "M" + points + (name == "polygon" ? "z" : "");
        }
        // An empty d is allowed and draws nothing; it is stopped here so that the parser raises no
        // warning about it.
        if (trimmed(data).empty()) {
            return;
        }
        // SVG 1.1 puts markers on paths, lines, polylines and polygons only, so the other shapes
        // are sent without them.
        drawPath(node, data, style, ctm, vp, depth,
                 name != "rect" && name != "circle" && name != "ellipse");
    }

    // A viewport's own transform: its place, and its viewBox fitted in; box
    // is its rectangle where it is placed.
    static Matrix viewportOf(const Node& node, const Node& sizes, Viewport& vp, bool placed,
                             ViewBox& box)
    {
        // The viewBox is node's, while place and size come from sizes, which may be the use that
        // refers to it. vp goes in as the viewport around and comes out as the one inside, so the
        // lengths have to be read before it is changed. Without placed, x and y count as 0.
        const double left = placed ? lengthOf(sizes, "x", tag::attribute::x(), vp).value_or(0) : 0;
        const double top = placed ? lengthOf(sizes, "y", tag::attribute::y(), vp).value_or(0) : 0;
        // A missing width or height fills the viewport around it.
        const double width =
            lengthOf(sizes, "width", tag::attribute::width(), vp).value_or(vp.width);
        const double height =
            lengthOf(sizes, "height", tag::attribute::height(), vp).value_or(vp.height);
        box = {left, top, width, height};
        Matrix m{1, 0, 0, 1, left, top};
        if (const auto inner = viewBoxOf(node); inner && inner->width > 0 && inner->height > 0) {
            // Fitted at the origin first and then moved to its place. Inside, lengths are in the
            // viewBox's units, so its size becomes the new viewport.
            m = times(m, viewBoxTransform(node, *inner, width, height));
            vp = {inner->width, inner->height};
        } else {
            vp = {width, height};
        }
        return m;
    }

    void drawChildren(const Node& node, const Style& style, const Matrix& ctm, const Viewport& vp,
                      std::size_t depth)
    {
        for (const Node* child = node.first_node(); child != nullptr;
             child = child->next_sibling()) {
            // Text between the elements and comments are nodes as well and are passed over.
            if (child->type() == rapidxml_ns::node_element) {
                draw(*child, style, ctm, vp, depth + 1);
            }
        }
    }

    // A viewport's content, cut to its rectangle (box, where outside places
    // it) unless its overflow is visible.
    void drawClipped(const Node& node, const Style& style, const Matrix& ctm, const Viewport& vp,
                     std::size_t depth, const Matrix& outside, const ViewBox& box)
    {
        // Looked up on the node itself, because overflow is not handed down to children and so has
        // no place in Style.
        const auto declared = declaredOf(node, rules);
        const auto overflow = declared.find("overflow");
        const bool visible = overflow != declared.end() &&
                             (overflow->second == "visible" || overflow->second == "auto");
        if (box.width <= 0 || box.height <= 0) {
            return; // a viewport of no size shows nothing
        }
        const auto toLocal = inverseOf(outside);
        // Where outside flattens the plane, there is no way back into the box's space to cut in,
        // so the content is drawn whole.
        if (visible || !toLocal) {
            drawChildren(node, style, ctm, vp, depth);
            return;
        }
        // A hair wider, so that a line along an edge is not lost to rounding.
        const double hair = 1e-9 * std::max(box.width, box.height);
        // Added for the children only and taken away right after, so that shapes that follow this
        // viewport are not cut by it.
        clips.push_back({outside, *toLocal, box.x - hair, box.y - hair, box.x + box.width + hair,
                         box.y + box.height + hair});
        drawChildren(node, style, ctm, vp, depth);
        clips.pop_back();
    }

    void drawUse(const Node& node, const Style& style, const Matrix& ctm, const Viewport& vp,
                 std::size_t depth)
    {
        const auto href = hrefOf(node);
        const Node* target = href ? referenced(*href) : nullptr;
        if (target == nullptr) {
            warn(where(node) + ": it refers to " +
                 (href ? "'" + shortenedForTerminal(*href, 40) + "', which is not in the file"
                       : std::string("nothing")) +
                 "; it is not drawn");
            return;
        }
        // The list holds the use elements now being drawn, not their targets: two nested uses of
        // one shape are fine, and only a use met again inside itself is a circle.
        if (std::find(uses.begin(), uses.end(), &node) != uses.end()) {
            warn(where(node) + ": it refers to itself; it is not drawn again");
            return;
        }
        uses.push_back(&node);
        const double dx = lengthOf(node, "x", tag::attribute::x(), vp).value_or(0);
        const double dy = lengthOf(node, "y", tag::attribute::y(), vp).value_or(0);
        // ctm already has the use's own transform from draw, so x and y move the target inside it.
        const Matrix placed = times(ctm, Matrix{1, 0, 0, 1, dx, dy});
        const std::string_view kind = nameOf(*target);
        // These two open a viewport of their own. A symbol has to be handled here, since draw
        // leaves it out wherever it is met.
        if (kind == "symbol" || kind == "svg") {
            bool displayed = true;
            const Style inner = styleOf(*target, style, rules, displayed);
            if (displayed) {
                Viewport inside = vp;
                // If the use gives a width or a height, both are read from it, and one it lacks
                // fills the viewport. Otherwise the target's own sizes count.
                const Node& sizes =
                    attributeOf(node, "width") || attributeOf(node, "height") ? node : *target;
                ViewBox box;
                const Matrix m = times(placed, viewportOf(*target, sizes, inside, false, box));
                drawClipped(*target, inner, m, inside, depth + 1, placed, box);
            }
        } else {
            // The use's style is the parent here, so the target inherits from the use and not from
            // the place where it is written.
            draw(*target, style, placed, vp, depth + 1);
        }
        uses.pop_back();
    }

    // Draws one element: it works out style and matrix and sends the element to the method for its
    // kind. The order of the tests matters, since an element that is not displayed must raise no
    // warnings.
    void draw(const Node& node, const Style& parent, const Matrix& parentCtm, const Viewport& vp,
              std::size_t depth)
    {
        if (!isSvgElement(node) || depth > mostSvgDepth) {
            return; // another namespace's: an editor's own data
        }
        const std::string_view name = nameOf(node);
        static constexpr std::array<std::string_view, 14> notDrawn = {
            "defs",     "symbol",         "style",          "title",   "desc",
            "metadata", "linearGradient", "radialGradient", "pattern", "clipPath",
            "mask",     "marker",         "filter",         "script"};
        // These draw nothing where they stand. Markers and symbols are reached by reference, and
        // gradients and styles were read or are looked up by id, so no note is needed.
        if (std::find(notDrawn.begin(), notDrawn.end(), name) != notDrawn.end()) {
            return;
        }
        bool displayed = true;
        const Style style = styleOf(node, parent, rules, displayed);
        if (!displayed) {
            return;
        }
        Matrix ctm = parentCtm;
        if (const auto text = attributeOf(node, "transform")) {
            if (const auto m = transformOf(*text)) {
                // The element's transform goes on the inside, so it acts before those of the
                // groups around it.
                ctm = times(ctm, *m);
            } else {
                warn(where(node) + ": its transform can't be read; it is not drawn");
                return;
            }
        }
        // Read a second time, since these effects are not part of Style; they are only noted.
        const auto declared = declaredOf(node, rules);
        for (const char* effect : {"clip-path", "mask", "filter"}) {
            const auto found = declared.find(effect);
            if (found != declared.end() && found->second != "none") {
                noteOnce(effect, where(node) + ": " + effect +
                                     " is not applied; the shapes are drawn whole");
            }
        }
        if (name == "g" || name == "a") {
            drawChildren(node, style, ctm, vp, depth);
        } else if (name == "switch") {
            for (const Node* child = node.first_node(); child != nullptr;
                 child = child->next_sibling()) {
                // The first child that passes is the one drawn, and the search ends there even
                // when that child turns out to draw nothing.
                if (child->type() == rapidxml_ns::node_element && conditionsPass(*child)) {
                    draw(*child, style, ctm, vp, depth + 1);
                    break;
                }
            }
        } else if (name == "svg") {
            Viewport inside = vp;
            ViewBox box;
            // viewportOf changes inside, which begins as the viewport around. The children get the
            // inner one, while ctm goes along as the space in which box lies.
            const Matrix m = times(ctm, viewportOf(node, node, inside, true, box));
            drawClipped(node, style, m, inside, depth, ctm, box);
        } else if (name == "use") {
            drawUse(node, style, ctm, vp, depth);
        } else if (name == "path" || name == "rect" || name == "circle" || name == "ellipse" ||
                   name == "line" || name == "polyline" || name == "polygon") {
            drawShape(node, name, style, ctm, vp, depth);
        } else if (name == "text") {
            warn(where(node) + ": text is not drawn: convert text to paths in the editor");
        } else {
            noteOnce(std::string(name), where(node) + ": this element is not drawn");
        }
    }
};

// The nesting and the number of elements, counted before the parser runs
// so that no file makes it recurse too deep or keep too many nodes.
std::optional<std::string> limitProblem(std::string_view bytes)
{
    // A rough count of tags without checking them: only the depth and the number matter here, and
    // malformed text is left for the parser to refuse.
    std::size_t depth = 0;
    std::size_t elements = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '<') {
            continue;
        }
        const std::string_view rest = bytes.substr(i);
        const auto skipTo = [&](std::string_view end) {
            const std::size_t found = bytes.find(end, i + 1);
            // i is put on the last character of the end mark and the loop steps past it. Without
            // an end mark the rest of the text is skipped.
            i = found == std::string_view::npos ? bytes.size() : found + end.size() - 1;
        };
        // A < inside a comment or CDATA begins no element, so these are skipped whole before tags
        // are looked at.
        if (rest.starts_with("<!--")) {
            skipTo("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            skipTo("]]>");
        } else if (rest.starts_with("<?")) {
            skipTo("?>");
        } else if (rest.starts_with("<!")) {
            skipTo(">");
        } else if (rest.starts_with("</")) {
            // Held at 0, since a closing tag too many would wrap the count round to a huge depth.
            depth = depth > 0 ? depth - 1 : 0;
            skipTo(">");
        } else {
            char quote = 0;
            std::size_t j = i + 1;
            for (; j < bytes.size(); ++j) {
                const char c = bytes[j];
                // Inside a quoted value only the same quote counts, so a > in an attribute does
                // not end the tag early.
                if (quote != 0) {
                    quote = c == quote ? '\0' : quote;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            // A tag that closes itself counts as an element but opens no level.
            const bool empty = j < bytes.size() && j > i && bytes[j - 1] == '/';
            ++elements;
            if (!empty && ++depth > mostSvgDepth) {
                return "elements are nested more than " + std::to_string(mostSvgDepth) + " deep";
            }
            if (elements > mostSvgElements) {
                return "it has more than " + std::to_string(mostSvgElements) + " elements";
            }
            i = j;
        }
    }
    return std::nullopt;
}

// A DOCTYPE's internal entities, as older editors declare their namespaces
// (xmlns="&ns_svg;"), expanded in the text that follows it, within a bound
// that refuses an entity bomb. External entities are never read.
struct Entities {
    std::map<std::string, std::string, std::less<>> values;
    bool external = false;
};

Entities entitiesOf(std::string_view subset)
{
    Entities entities;
    for (std::size_t at = subset.find("<!ENTITY"); at != std::string_view::npos;
         at = subset.find("<!ENTITY", at + 1)) {
        // Behind the eight characters of "<!ENTITY".
        std::size_t i = at + 8;
        const auto skipBlanks = [&] {
            while (i < subset.size() &&
                   std::string_view(" \t\r\n").find(subset[i]) != std::string_view::npos) {
                ++i;
            }
        };
        skipBlanks();
        if (i < subset.size() && subset[i] == '%') {
            continue; // a parameter entity: only for the DTD itself
        }
        const std::size_t nameStart = i;
        while (i < subset.size() &&
               std::string_view(" \t\r\n\"'>").find(subset[i]) == std::string_view::npos) {
            ++i;
        }
        const std::string name(subset.substr(nameStart, i - nameStart));
        skipBlanks();
        if (i >= subset.size() || (subset[i] != '"' && subset[i] != '\'')) {
            // Something other than a quoted value follows the name. The entity is only remembered
            // as left out, which becomes a note.
            entities.external = true; // SYSTEM or PUBLIC
            continue;
        }
        const std::size_t end = subset.find(subset[i], i + 1);
        // A value without its closing quote ends the search; the entities found so far are kept.
        if (end == std::string_view::npos || name.empty()) {
            break;
        }
        // When a name is declared twice, the first declaration counts, as in XML, and emplace
        // keeps it.
        entities.values.emplace(name, std::string(subset.substr(i + 1, end - i - 1)));
    }
    return entities;
}

// Appends text with its entities expanded; false where the result would
// pass most bytes or the references nest too deep.
// At the top, each reference is recorded with where it is in the file
// (text starting at base).
bool expandInto(std::string& out, std::string_view text, const Entities& entities, std::size_t most,
                int depth, std::vector<Expansion>* expansions, std::size_t base)
{
    // This also ends an entity that refers to itself, directly or through others.
    if (depth > 8) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            const std::size_t end = text.find(';', i);
            if (end != std::string_view::npos) {
                const auto found = entities.values.find(text.substr(i + 1, end - i - 1));
                // References it does not know, such as &amp; or a character's number, are copied
                // as they are and left to the parser.
                if (found != entities.values.end()) {
                    const std::size_t from = out.size();
                    // Expansions inside an entity's value are not recorded: their offsets are
                    // those of the value and not of the file.
                    if (!expandInto(out, found->second, entities, most, depth + 1, nullptr, 0)) {
                        return false;
                    }
                    if (expansions != nullptr) {
                        expansions->push_back({from, out.size(), base + i, base + end + 1});
                    }
                    // On the semicolon, so that the loop goes on behind the reference.
                    i = end;
                    continue;
                }
            }
        }
        out += text[i];
        // Tested for each character, so out never grows more than one byte beyond the bound,
        // however the entities multiply.
        if (out.size() > most) {
            return false;
        }
    }
    return true;
}

// The bytes with a DOCTYPE's internal subset expanded and the DOCTYPE
// itself left out; nullopt where there is none. problem says why the file
// is refused.
std::optional<std::string> withEntitiesExpanded(std::string_view bytes, bool& externalSkipped,
                                                std::string& problem,
                                                std::vector<Expansion>& expansions)
{
    const std::size_t doctype = bytes.find("<!DOCTYPE");
    if (doctype == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t open = bytes.find_first_of("[>", doctype);
    // A > that comes first means the DOCTYPE has no internal subset, and then the text is used
    // unchanged.
    if (open == std::string_view::npos || bytes[open] != '[') {
        return std::nullopt;
    }
    const std::size_t close = bytes.find(']', open);
    const std::size_t end = close == std::string_view::npos ? close : bytes.find('>', close);
    if (end == std::string_view::npos) {
        return std::nullopt; // the parser says where it is cut
    }
    const Entities entities = entitiesOf(bytes.substr(open + 1, close - open - 1));
    externalSkipped = entities.external;
    std::string out(bytes.substr(0, doctype));
    // Blanks in its place, so that the text before the first reference
    // keeps its offsets.
    for (const char c : bytes.substr(doctype, end + 1 - doctype)) {
        // Line breaks stay line breaks, so the lines of the text behind it keep their numbers too.
        out += c == '\n' ? '\n' : ' ';
    }
    // One MiB more than the file itself has, so that even a large drawing has the same room for
    // its expansions.
    const std::size_t most = bytes.size() + (std::size_t{1} << 20);
    // On failure nullopt comes back with problem set, and the caller has to look at problem first:
    // without it, nullopt means that there was nothing to expand.
    if (!expandInto(out, bytes.substr(end + 1), entities, most, 0, &expansions, end + 1)) {
        problem = "its entities expand beyond " + std::to_string(most) + " bytes";
        return std::nullopt;
    }
    return out;
}

std::string placeOf(std::string_view bytes, std::size_t offset)
{
    const std::string_view before = bytes.substr(0, std::min(offset, bytes.size()));
    const std::size_t line =
        1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t lineStart = before.rfind('\n');
    const std::size_t column =
        offset - (lineStart == std::string_view::npos ? 0 : lineStart + 1) + 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Reads the drawing into the reader, or says why it gives none.
void readInto(Reader& reader, std::string_view bytes)
{
    // The checks go from cheap to costly, each guarding the next step: empty text, NUL bytes,
    // entities, limits, then the parser. On failure drawing.error is set and the function returns.
    const SvgSettings& settings = reader.settings;
    SvgDrawing& drawing = reader.drawing;
    if (trimmed(bytes).empty()) {
        drawing.error = "the file is empty";
        return;
    }
    // The parser takes a NUL as the end of the text, so what follows one would be lost without a
    // word.
    if (const std::size_t nul = bytes.find('\0'); nul != std::string_view::npos) {
        drawing.error = "not an SVG file: a NUL byte at offset " + std::to_string(nul);
        return;
    }
    bool externalSkipped = false;
    std::string entityProblem;
    // bytes may look into this string from here on, so it is kept to the end of the function.
    const std::optional<std::string> expanded =
        withEntitiesExpanded(bytes, externalSkipped, entityProblem, reader.expansions);
    if (!entityProblem.empty()) {
        drawing.error = "not read: " + entityProblem;
        return;
    }
    if (externalSkipped) {
        reader.note("its external entities are not read");
    }
    if (expanded) {
        bytes = *expanded;
    }
    // Counted after the expansion, because entities can bring in elements as well.
    if (const auto problem = limitProblem(bytes)) {
        drawing.error = "not read: " + *problem;
        return;
    }
    // The parser writes into its text and needs a NUL behind it, so it gets a copy. The nodes
    // point into this copy, which is declared before the document and so outlives it.
    std::vector<char> text(bytes.begin(), bytes.end());
    text.push_back('\0');
    reader.buffer = text.data();
    rapidxml_ns::xml_document<char> document;
    try {
        document.parse<rapidxml_ns::parse_validate_closing_tags>(text.data());
    } catch (const rapidxml_ns::parse_error& error) {
        // The parser's place is in the expanded copy; it is taken back to the offset in the file
        // before line and column are counted.
        const auto offset = static_cast<std::size_t>(error.where<char>() - text.data());
        drawing.error = "malformed XML at " +
                        placeOf(reader.original, sourceOffsetOf(reader.expansions, offset)) + ": " +
                        error.what();
        return;
    }
    const Node* root = document.first_node();
    // Comments and other nodes may stand before the root element.
    while (root != nullptr && root->type() != rapidxml_ns::node_element) {
        root = root->next_sibling();
    }
    if (root == nullptr || !isSvgElement(*root) || nameOf(*root) != "svg") {
        drawing.error = root == nullptr ? std::string("not an SVG file: no element in it")
                                        : "not an SVG file: its root element is <" +
                                              shortenedForTerminal(nameOf(*root), 40) + ">";
        return;
    }
    reader.collect(*root, 0);

    // The whole viewport is fitted into the field, aspect kept, centred, Y
    // up: the viewBox where there is one, so that the frames of a sequence
    // stay aligned whatever their drawings' bounds.
    Viewport outer{300, 150};
    const auto box = viewBoxOf(*root);
    const bool boxed = box && box->width > 0 && box->height > 0;
    double width =
        boxed ? box->width : lengthOf(*root, "width", tag::attribute::width(), outer).value_or(300);
    double height = boxed
                        ? box->height
                        : lengthOf(*root, "height", tag::attribute::height(), outer).value_or(150);
    const Viewport vp{width, height};
    // Moves the viewBox's corner to 0, 0, so that the fitting below can work with width and height
    // alone.
    const Matrix toViewport = boxed ? Matrix{1, 0, 0, 1, -box->x, -box->y} : Matrix{};
    // Both are divided by below. A viewBox with a side of 0 never gets here, since boxed is false
    // then and the attributes are used.
    if (width <= 0 || height <= 0) {
        drawing.error = "the drawing's width or height is 0: nothing to draw";
        return;
    }
    // The margin is taken off both sides: 5 percent leaves 0.9 of 65534, which is 58980.6 units.
    const double usable = 2 * fieldHalf * (1 - 2 * settings.marginPercent / 100);
    // The smaller scale, so that the longer side fills the usable field and the other one fits
    // within it.
    const double scale = std::min(usable / width, usable / height);
    // The middle of the drawing goes to 0, 0. For 100 by 50 at a margin of 5 the scale is 589.806,
    // so x runs from -29490.3 to 29490.3. The negative sign turns SVG's downward y upward.
    const Matrix toField =
        times(Matrix{scale, 0, 0, -scale, -width / 2 * scale, height / 2 * scale}, toViewport);

    Style style;
    bool displayed = true;
    style = styleOf(*root, style, reader.rules, displayed);
    if (displayed) {
        Matrix ctm = toField;
        // Unlike in draw, an unreadable transform on the root is passed over, and the drawing is
        // made without it.
        if (const auto t = attributeOf(*root, "transform"); t && transformOf(*t)) {
            ctm = times(ctm, *transformOf(*t));
        }
        // The root goes straight to its children and puts no box on clips, so nothing is cut at
        // the edge of the drawing; framePoints holds points beyond the field at its limits.
        reader.drawChildren(*root, style, ctm, vp, 0);
    }
    // The points are counted after the cutting, so shapes that lie wholly outside their viewports
    // count as nothing.
    if (drawing.points == 0) {
        drawing.error = "nothing to draw: no shape in it is stroked or filled";
    }
}

} // namespace

SvgDrawing readSvg(std::string_view bytes, const SvgSettings& settings)
{
    // The reader keeps a reference to settings and a view of bytes, both of which the caller holds
    // for the length of this call.
    Reader reader(settings, bytes);
    readInto(reader, bytes);
    // A member is not moved out by a plain return, so the move is written to avoid a copy of all
    // the lines.
    return std::move(reader.drawing);
}

// Reads a colour of the command line with the parser that reads the drawing's own, so that both
// know the same names and forms.
std::optional<Rgb> svgColour(std::string_view text)
{
    const auto colour = colourOf(text);
    return colour ? std::optional<Rgb>(rgbOf(*colour)) : std::nullopt;
}
