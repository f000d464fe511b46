/*
 * Reads view description text in two passes: the lexer cuts the whole text into tokens, then the
 * parser builds a tree of nodes from them, one recursive call per nested block. Line ends stay in
 * the token list because they end a property. parseViewDescription joins the passes and
 * readViewDescription feeds it a file. The parser keeps values as text, so the numbers of a frame
 * are checked only when frameOf is asked for them.
 */
#include "platform/ui/description/ViewDescription.h"

#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

namespace quorvel::ui {

// The first match wins: a key repeated in one block stays in the list, but its later copies are
// not found here. The pointer leads into the node's own vector, so it is valid only while that
// vector is unchanged.
const DescriptionProperty* DescriptionNode::property(const std::string& key) const
{
    for (const auto& p : properties)
        if (p.key == key)
            return &p;
    return nullptr;
}

// Looks at direct children only, and both kind and name must match.
const DescriptionNode* DescriptionNode::child(const std::string& childKind, const std::string& childName) const
{
    for (const auto& c : children)
        if (c.kind == childKind && c.name == childName)
            return &c;
    return nullptr;
}

namespace {

struct Token {
    enum Kind { word, quoted, open, close, newline, end } kind;
    std::string text;
    int line;
};

class Lexer {
public:
    Lexer(const std::string& text, const std::string& source) : text_(text), source_(source) {}

    // Splits the whole text; false with `error` set at the first malformed token.
    bool run(std::vector<Token>& out, std::string& error)
    {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\n') {
                out.push_back({Token::newline, {}, line_});
                ++line_;
                ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (c == '#') {
                // Stops in front of the newline, so a line with a trailing comment still ends its
                // property and is still counted.
                while (pos_ < text_.size() && text_[pos_] != '\n')
                    ++pos_;
            } else if (c == '{' || c == '}') {
                out.push_back({c == '{' ? Token::open : Token::close, std::string(1, c), line_});
                ++pos_;
            } else if (c == '"') {
                std::string value;
                if (!quotedText(value, error))
                    return false;
                out.push_back({Token::quoted, std::move(value), line_});
            } else {
                // A word needs no space before a brace, a quote or a '#': "view{" gives a word and
                // an opening brace, and "480#wide" gives the word 480 and a comment.
                const std::size_t start = pos_;
                while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_])) &&
                       text_[pos_] != '{' && text_[pos_] != '}' && text_[pos_] != '"' && text_[pos_] != '#')
                    ++pos_;
                out.push_back({Token::word, text_.substr(start, pos_ - start), line_});
            }
        }
        out.push_back({Token::end, {}, line_});
        return true;
    }

private:
    bool quotedText(std::string& value, std::string& error)
    {
        const int startLine = line_;
        ++pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"')
                return true;
            if (c == '\n') {
                // A raw line end inside a text is an error, reported below; the \n escape is how a
                // text gets a line break.
                break;
            }
            if (c != '\\') {
                value += c;
                continue;
            }
            // A backslash as the very last character has nothing after it to read, so it counts as
            // an unclosed text.
            if (pos_ >= text_.size())
                break;
            const char e = text_[pos_++];
            switch (e) {
            case 'n': value += '\n'; break;
            case 't': value += '\t'; break;
            case '"': value += '"'; break;
            case '\\': value += '\\'; break;
            default:
                error = source_ + ":" + std::to_string(line_) + ": unknown escape '\\" + std::string(1, e) +
                        "' in a quoted text (use \\n, \\t, \\\" or \\\\)";
                return false;
            }
        }
        error = source_ + ":" + std::to_string(startLine) + ": a quoted text is not closed on its line";
        return false;
    }

    // Both are references: the strings passed in must outlive the lexer.
    const std::string& text_;
    const std::string& source_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

class Parser {
public:
    // The tokens must finish with an end token, as a successful lexer run leaves them. The
    // lookahead has no bounds checks of its own and relies on it.
    Parser(std::vector<Token> tokens, const std::string& source) : tokens_(std::move(tokens)), source_(source) {}

    bool run(std::vector<DescriptionNode>& roots, std::string& error)
    {
        while (true) {
            skipNewlines();
            if (peek().kind == Token::end)
                return true;
            DescriptionNode node;
            if (!block(node, error))
                return false;
            roots.push_back(std::move(node));
        }
    }

private:
    const Token& peek() const { return tokens_[pos_]; }
    // Never steps past the last token: once at the end token it answers that one again, so pos_
    // stays a valid index.
    const Token& next() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }
    void skipNewlines()
    {
        while (peek().kind == Token::newline)
            ++pos_;
    }
    bool fail(std::string& error, int line, const std::string& what)
    {
        error = source_ + ":" + std::to_string(line) + ": " + what;
        return false;
    }

    // <kind> <name> { ... }, the opening brace on the same line.
    bool block(DescriptionNode& node, std::string& error)
    {
        const Token kind = next();
        if (kind.kind != Token::word)
            return fail(error, kind.line, "expected the kind of a view (such as 'view' or 'button')");
        node.kind = kind.text;
        node.line = kind.line;
        // The name may be left out, as in "view {", and the node's name is then empty.
        if (peek().kind == Token::word || peek().kind == Token::quoted)
            node.name = next().text;
        // Newlines are not skipped before this check, which is what holds the brace to the line of
        // its kind.
        if (next().kind != Token::open)
            return fail(error, kind.line, "expected '{' after '" + node.kind + " " + node.name + "'");
        while (true) {
            skipNewlines();
            // The reference stays good after next() below, since parsing moves pos_ but does not
            // change the token list.
            const Token& t = peek();
            if (t.kind == Token::close) {
                ++pos_;
                return true;
            }
            if (t.kind == Token::end)
                return fail(error, node.line, "'" + node.kind + " " + node.name + "' is not closed with '}'");
            if (t.kind != Token::word)
                return fail(error, t.line, "expected a setting name or a nested view");
            // Decided by lookahead with nothing consumed yet, so the recursive call reads the kind
            // and name itself.
            if (blockStartsHere()) {
                DescriptionNode child;
                if (!block(child, error))
                    return false;
                node.children.push_back(std::move(child));
                continue;
            }
            DescriptionProperty property;
            property.key = next().text;
            property.line = t.line;
            // Values run up to a newline, a brace or the end of the text. A closing brace on the
            // same line therefore works too: "view A { frame 0 0 10 10 }" is a full block.
            while (peek().kind == Token::word || peek().kind == Token::quoted) {
                const Token& v = next();
                property.values.push_back({v.text, v.kind == Token::quoted});
            }
            // Reached by input such as "button a b {": with two words after the first, the
            // lookahead sees no block and reads a property, which then runs into the brace.
            if (peek().kind == Token::open)
                return fail(error, property.line, "'{' must follow a kind and at most one name");
            node.properties.push_back(std::move(property));
        }
    }

    // A nested block is a word, an optional name, then '{' on the same line.
    bool blockStartsHere() const
    {
        // The current token is a word, so at least the end token follows it, and i moves on only
        // over a word or quoted text. Neither index can pass the end. "button Play {" is a block,
        // while "text Play" followed by a newline is a property.
        std::size_t i = pos_ + 1;
        if (tokens_[i].kind == Token::word || tokens_[i].kind == Token::quoted)
            ++i;
        return tokens_[i].kind == Token::open;
    }

    std::vector<Token> tokens_;
    const std::string& source_;
    std::size_t pos_ = 0;
};

} // namespace

ParsedDescription parseViewDescription(const std::string& text, const std::string& sourceName)
{
    ParsedDescription parsed;
    std::vector<Token> tokens;
    Lexer lexer(text, sourceName);
    if (!lexer.run(tokens, parsed.error))
        return parsed;
    Parser parser(std::move(tokens), sourceName);
    // Blocks finished before the error are dropped, so a failed parse hands out no partial tree.
    if (!parser.run(parsed.roots, parsed.error))
        parsed.roots.clear();
    return parsed;
}

ParsedDescription readViewDescription(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ParsedDescription parsed;
        parsed.error = path + ": cannot read the view description";
        return parsed;
    }
    // Carriage returns survive the binary read and the lexer skips them between tokens. An empty
    // file parses to no roots and no error.
    std::ostringstream text;
    text << in.rdbuf();
    return parseViewDescription(text.str(), path);
}

std::optional<DescriptionFrame> frameOf(const DescriptionNode& node, std::string& error)
{
    const DescriptionProperty* frame = node.property("frame");
    const std::string where = node.kind + " " + node.name;
    if (frame == nullptr) {
        error = "line " + std::to_string(node.line) + ": '" + where + "' has no frame";
        return std::nullopt;
    }
    double numbers[4];
    if (frame->values.size() != 4) {
        error = "line " + std::to_string(frame->line) + ": the frame of '" + where +
                "' needs four numbers: x y width height";
        return std::nullopt;
    }
    for (int i = 0; i < 4; ++i) {
        const std::string& s = frame->values[i].text;
        // The whole text must be used up: "12px" stops after 12 and is refused. So are "+5", since
        // from_chars takes no plus sign, and a quoted "10".
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), numbers[i]);
        if (ec != std::errc() || end != s.data() + s.size() || frame->values[i].quoted) {
            error = "line " + std::to_string(frame->line) + ": '" + s + "' in the frame of '" + where +
                    "' is not a number";
            return std::nullopt;
        }
    }
    // Zero width or height passes, and x and y may be negative.
    if (numbers[2] < 0 || numbers[3] < 0) {
        error = "line " + std::to_string(frame->line) + ": the frame of '" + where + "' has a negative size";
        return std::nullopt;
    }
    return DescriptionFrame{numbers[0], numbers[1], numbers[2], numbers[3]};
}

} // namespace quorvel::ui
