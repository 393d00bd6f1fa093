// A test helper: one export run that kills itself with SIGKILL at a chosen
// point, so that a test can see what a run cut short leaves behind and how
// the next run settles it.
//   accountingfeed_killpoint <connect string> <user> <password> <format id>
//       <export file> <note file> <ECR mask> record:<n> | commit:<n>
// record:n dies right after the n-th record is in the file, commit:n right
// after the n-th unit's marks are committed. Exit status 2: the run ended
// without reaching the point.
#include "accountingfeed/ExFormats.h"
#include "common/MerovoMsg.h"
#include "dbf/DbfError.h"

#include <csignal>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 9) {
        std::fprintf(stderr, "usage: %s db user password format file note mask record:n|commit:n\n",
                     argv[0]);
        return 3;
    }
    SetFormatSettings("dd.mm.yy");
    DbfMessagesToLog();
    TIBDatabase db;
    db.DatabaseName = argv[1];
    db.Params.SetValue("user_name", argv[2]);
    db.Params.SetValue("password", argv[3]);
    db.Open();
    const TSalesExportFormat& format =
        SalesExportFormats()[static_cast<std::size_t>(IndexOfFormat(argv[4]))];
    std::unique_ptr<TExport> e = format.Create(db, static_cast<std::uint16_t>(std::stoi(argv[7])));
    e->FileName = argv[5];
    e->JournalFileName = argv[6];
    const std::string point = argv[8];
    const bool onRecord = point.rfind("record:", 0) == 0;
    const int n = std::stoi(point.substr(point.find(':') + 1));
    int records = 0, commits = 0;
    e->Hooks.AfterRecord = [&] {
        if (onRecord && ++records == n) std::raise(SIGKILL);
    };
    e->Hooks.AfterCommit = [&] {
        if (!onRecord && ++commits == n) std::raise(SIGKILL);
    };
    e->Execute();
    return 2;
}
