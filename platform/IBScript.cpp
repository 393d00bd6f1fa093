// SQL scripts; see IBScript.h.
#include "platform/IBScript.h"

#include <cctype>

namespace {

std::string Upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// The words of a statement upper-cased and separated by single blanks.
std::vector<std::string> Words(std::string_view s, std::size_t max) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < s.size() && words.size() < max) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        std::size_t j = i;
        while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
        if (j > i) words.push_back(Upper(s.substr(i, j - i)));
        i = j;
    }
    return words;
}

std::string Trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

bool IsDefinition(const std::string& firstWord) {
    return firstWord == "CREATE" || firstWord == "ALTER" || firstWord == "DROP" || firstWord == "RECREATE" ||
           firstWord == "DECLARE" || firstWord == "COMMENT" || firstWord == "GRANT" || firstWord == "REVOKE";
}

} // namespace

std::vector<TSqlScriptStatement> SplitSqlScript(std::string_view script) {
    std::vector<TSqlScriptStatement> out;
    std::string term = ";";
    std::size_t i = 0, n = script.size(), start = 0;
    int line = 1, startLine = 1;
    bool inStatement = false;
    auto finish = [&](std::size_t end) {
        std::string text = Trim(script.substr(start, end - start));
        if (!text.empty()) {
            std::vector<std::string> w = Words(text, 3);
            if (w.size() >= 2 && w[0] == "SET" && w[1] == "TERM") {
                // The new terminator is the third word as written.
                std::vector<std::string> raw;
                std::size_t p = 0;
                while (p < text.size()) {
                    while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
                    std::size_t q = p;
                    while (q < text.size() && !std::isspace(static_cast<unsigned char>(text[q]))) ++q;
                    if (q > p) raw.emplace_back(text.substr(p, q - p));
                    p = q;
                }
                if (raw.size() != 3) throw EIBError("SET TERM needs one terminator, line " + std::to_string(startLine));
                term = raw[2];
            } else if (w.size() >= 2 && w[0] == "SET" &&
                       (w[1] == "NAMES" || w[1] == "SQL" || w[1] == "AUTODDL" || w[1] == "ECHO" || w[1] == "BAIL")) {
                // settings of the command-line tool
            } else {
                out.push_back({text, startLine});
            }
        }
        inStatement = false;
    };
    while (i < n) {
        char c = script[i];
        if (!inStatement && !std::isspace(static_cast<unsigned char>(c))) {
            bool comment = (c == '-' && i + 1 < n && script[i + 1] == '-') || (c == '/' && i + 1 < n && script[i + 1] == '*');
            if (!comment) {
                inStatement = true;
                start = i;
                startLine = line;
            }
        }
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == '\'' || c == '"') {
            std::size_t j = i + 1;
            for (; j < n; ++j) {
                if (script[j] == '\n') ++line;
                if (script[j] == c) {
                    if (j + 1 < n && script[j + 1] == c) {
                        ++j; // a doubled quote stands for itself
                        continue;
                    }
                    break;
                }
            }
            i = std::min(j + 1, n);
        } else if (c == '-' && i + 1 < n && script[i + 1] == '-') {
            while (i < n && script[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < n && script[i + 1] == '*') {
            std::size_t j = i + 2;
            while (j + 1 < n && !(script[j] == '*' && script[j + 1] == '/')) {
                if (script[j] == '\n') ++line;
                ++j;
            }
            i = std::min(j + 2, n);
        } else if (inStatement && script.substr(i, term.size()) == term) {
            finish(i);
            i += term.size();
        } else {
            ++i;
        }
    }
    if (inStatement && !Trim(script.substr(start)).empty())
        throw EIBError("statement without terminator at line " + std::to_string(startLine));
    return out;
}

void ExecuteSqlScript(TIBDatabase& database, std::string_view script) {
    std::vector<TSqlScriptStatement> statements = SplitSqlScript(script);
    TIBTransaction tr(database, {"concurrency", "wait", "write"});
    for (const TSqlScriptStatement& s : statements) {
        std::vector<std::string> w = Words(s.Text, 2);
        if (w[0] == "COMMIT") {
            if (tr.InTransaction()) tr.Commit();
            continue;
        }
        if (!tr.InTransaction()) tr.StartTransaction();
        try {
            database.ExecuteImmediate(tr, s.Text);
            if (IsDefinition(w[0])) tr.Commit();
        } catch (const EIBError& e) {
            if (tr.InTransaction()) tr.Rollback();
            throw EIBError(std::string(e.what()) + "\r\nat line " + std::to_string(s.Line) + " of the script",
                           e.Codes(), e.SQLCode());
        }
    }
    if (tr.InTransaction()) tr.Commit();
}
