#include "backoffice/admin/RestoreImpact.h"

#include "common/NumberFloor.h"
#include "platform/CodePage.h"
#include "platform/IBClient.h"

#include <cstdio>
#include <regex>

std::optional<TDateTime> ArchiveTime(const std::string& backupFile) {
    std::FILE* f = std::fopen(backupFile.c_str(), "rb");
    if (!f) return std::nullopt;
    char head[1024];
    const std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    // The header holds the backup's moment as the server's clock wrote it,
    // "Thu Dec 17 21:48:35 2026", after the database's name.
    static const std::regex stamp("(Mon|Tue|Wed|Thu|Fri|Sat|Sun) "
                                  "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) +([0-9]{1,2}) "
                                  "([0-9]{2}):([0-9]{2}):([0-9]{2}) ([0-9]{4})");
    std::cmatch m;
    const char* from = head;
    if (!std::regex_search(from, from + n, m, stamp)) return std::nullopt;
    static const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const int month = static_cast<int>(months.find(m[2].str())) / 3 + 1;
    TDateTime date, time;
    if (!TryEncodeDate(std::stoi(m[7].str()), month, std::stoi(m[3].str()), date) ||
        !TryEncodeTime(std::stoi(m[4].str()), std::stoi(m[5].str()), std::stoi(m[6].str()), 0,
                       time))
        return std::nullopt;
    return TDateTime(date.Value + time.Value);
}

namespace {

std::int64_t CountSince(TIBTransaction& t, const char* sql, TDateTime since) {
    TIBSQL q(t);
    q.SetSQL(sql);
    q.ParamByName("Since").SetDateTime(since);
    q.ExecQuery();
    const std::int64_t n = q.Fields(0).AsInt64();
    q.Close();
    return n;
}

std::string Count(std::int64_t n) {
    return std::to_string(n);
}

} // namespace

void ReadRestoreImpact(TIBDatabase& db, TRestoreImpact& impact) {
    impact.DocNumber = GeneratorValue(db, kDocNumberGenerator);
    impact.CardDocNumber = GeneratorValue(db, kCardDocNumberGenerator);
    if (impact.Archive) {
        TIBTransaction t(db, kTpbReadCommitted);
        t.StartTransaction();
        // The sales documents: the fiscal ECR's own (tied to a printed one
        // by its negative number) are not counted.
        impact.Posted = CountSince(
            t, "SELECT COUNT(*) FROM DocH WHERE Vreme > :Since AND DocSrvId >= 0", *impact.Archive);
        impact.Printed = CountSince(
            t,
            "SELECT COUNT(*) FROM DocH WHERE Vreme > :Since AND DocSrvId >= 0 AND FiscPrinted = 1",
            *impact.Archive);
        impact.Exported = CountSince(
            t,
            "SELECT COUNT(*) FROM DocH H WHERE H.Vreme > :Since AND EXISTS (SELECT 1 FROM "
            "DocL L WHERE L.DocUniqID = H.DocUniqID AND BitTST(L.Obrab, 0) = 1)",
            *impact.Archive);
        t.Commit();
    }
    impact.Readable = true;
}

std::vector<TAttachment> OtherAttachments(TIBDatabase& db) {
    TIBTransaction t(db, kTpbReadCommitted);
    t.StartTransaction();
    TIBSQL q(t);
    q.SetSQL("SELECT MON$REMOTE_PROCESS, MON$REMOTE_ADDRESS FROM MON$ATTACHMENTS "
             "WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0 ORDER BY "
             "MON$ATTACHMENT_ID");
    std::vector<TAttachment> found;
    for (q.ExecQuery(); !q.Eof(); q.Next()) {
        TAttachment a;
        if (!q.Fields(0).IsNull()) a.Process = q.Fields(0).AsString();
        if (!q.Fields(1).IsNull()) a.Address = q.Fields(1).AsString();
        // The server's file name with its folder: the program is what counts.
        const std::size_t slash = a.Process.find_last_of("/\\");
        if (slash != std::string::npos) a.Process.erase(0, slash + 1);
        found.push_back(std::move(a));
    }
    q.Close();
    t.Commit();
    return found;
}

std::string RestoreImpactText(const TRestoreImpact& impact) {
    std::string text = Ansi("Възстановяването връща базата данни към архива");
    text += impact.Archive
                ? Ansi(" от ") + FormatDateTime("dd.mm.yyyy hh:mm:ss", *impact.Archive) + "."
                : Ansi(" (часът на архива не може да бъде прочетен).");
    if (!impact.Readable) {
        text += Ansi("\r\nТекущата база данни не може да бъде прочетена (") + impact.Unreadable +
                Ansi("): не се знае какво е направено след архива.");
    } else if (impact.Archive) {
        text += Ansi("\r\nСлед архива в текущата база данни са осчетоводени ") +
                Count(impact.Posted) + Ansi(" документа, от тях фискално отпечатани ") +
                Count(impact.Printed) + Ansi(" и експортирани ") + Count(impact.Exported) +
                Ansi("; те изчезват от базата данни.");
    }
    text +=
        Ansi("\r\nОтпечатаните фискални бонове и експортираните документи не се повтарят: "
             "програмите ги "
             "помнят и ги отбелязват, а номерата на документите не се връщат назад") +
        (impact.Readable ? std::string(".") : Ansi(" (продължават с голяма стъпка след архива).")) +
        Ansi("\r\nПродължаване с възстановяването?");
    return text;
}

std::string DatabaseInUseText(const std::vector<TAttachment>& attachments) {
    if (attachments.empty())
        return Ansi("Базата данни не може да бъде възстановена: с нея работят други програми.\r\n"
                    "Спрете услугите и другите копия на backoffice и опитайте отново.");
    std::string text = Ansi("Базата данни не може да бъде възстановена: с нея работят програмите");
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        const TAttachment& a = attachments[i];
        text += (i == 0 ? "\r\n" : ",\r\n");
        text += (a.Process.empty() ? Ansi("(неизвестна програма)") : a.Process) + Ansi(" от ") +
                (a.Address.empty() ? Ansi("този компютър") : a.Address);
    }
    return text + Ansi(".\r\nСпрете ги, преди да възстановите базата.");
}

bool IsDatabaseInUse(const std::exception& e) {
    return std::string(e.what()).find("might be in use") != std::string::npos;
}

void KeepNumbersAfterRestore(TIBDatabase& db, const TRestoreImpact& impact) {
    for (const auto& [generator, replaced] :
         {std::pair{kDocNumberGenerator, impact.DocNumber},
          std::pair{kCardDocNumberGenerator, impact.CardDocNumber}})
        RaiseGenerator(db, generator,
                       impact.Readable ? replaced
                                       : GeneratorValue(db, generator) + kBlindRestoreGap);
}
