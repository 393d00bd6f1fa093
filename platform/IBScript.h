// SQL scripts as the server's command-line tool reads them: statements end
// with the terminator (";" until SET TERM changes it), comments and quoted
// texts are skipped over when looking for it. The schema of the system's
// database is such a script.
#pragma once

#include "platform/IBClient.h"

#include <string>
#include <string_view>
#include <vector>

struct TSqlScriptStatement {
    std::string Text; // without its terminator
    int Line = 0;     // 1-based line where it starts
};

// The statements of a script; SET TERM is obeyed and dropped, and so are the
// tool's own settings (SET NAMES, SET SQL DIALECT, SET AUTODDL, SET ECHO,
// SET BAIL). Raises EIBError for text after the last terminator.
std::vector<TSqlScriptStatement> SplitSqlScript(std::string_view script);

// Runs a script on a connected database in transactions of its own: each
// definition statement is committed at once so that the next can use what it
// made, COMMIT commits, and what is left is committed at the end. A failure
// rolls back the open work and raises EIBError with the statement's line.
void ExecuteSqlScript(TIBDatabase& database, std::string_view script);
