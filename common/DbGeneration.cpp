#include "common/DbGeneration.h"

#include "platform/CodePage.h"
#include "platform/IBScript.h"

// The text of common/schema/upgrade.sql, carried by the build.
extern const char* const kUpgradeScript;

std::string DbGenerationAdvice(std::int64_t found, std::int64_t required) {
    if (found <= 0) return Ansi("Това не е база данни на системата или версията ѝ не може да бъде прочетена.");
    if (found < required)
        return Ansi("Базата данни е от по-стара версия на системата и трябва да бъде обновена: "
                    "scripts/run я обновява при стартиране, а възстановяването от архив в backoffice - след "
                    "възстановяването.");
    return Ansi("Програмата е по-стара от базата данни: инсталирайте текущата версия на програмата.");
}

void UpgradeDatabase(TIBDatabase& db) {
    ExecuteSqlScript(db, kUpgradeScript);
}
