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

std::string WrongDbVersionText(const std::string& connectString, std::int64_t found, int dialect,
                               std::int64_t required) {
    return Ansi("Грешка!!!\r\nНекоректна версия на Базата Данни\r\n") + connectString + Ansi("\r\nТекуща: ") +
           std::to_string(found) + Ansi(" SQL диалект: ") + std::to_string(dialect) +
           Ansi("\r\nНЕОБХОДИМА: ") + std::to_string(required) + Ansi(" SQL диалект: 3") +
           (found == required ? std::string() : "\r\n" + DbGenerationAdvice(found, required));
}

void UpgradeDatabase(TIBDatabase& db) {
    ExecuteSqlScript(db, kUpgradeScript);
}
