// `people`: a line a person, their loans counted and their money balance.
#include "tool/Command.h"
#include "tool/ExitStatus.h"
#include "tool/Failure.h"
#include "tool/Results.h"

#include "store/exchange/Output.h"
#include "store/ledger/Balances.h"

namespace {

int run(const Invocation& invocation) {
    const DataFolder& folder = invocation.dataFolder;
    refuseUnreadable(folder, {loanFileName});
    return running(folder, standardOutput(), [&folder] {
        const auto people = balances(folder, {}, OpenMode::CheckedIfThere);
        Output lines(stdout);
        for (size_t number = 0; number < people.found.size(); ++number) {
            const LoanCounts& person = people.found.counts(number);
            lines.shown(people.found.name(number))
                .utf8(": дадени ")
                .number(person.openLent)
                .utf8(", взети ")
                .number(person.openBorrowed)
                .utf8(", върнати ")
                .number(person.returned);
            if (person.oldestOpen)
                lines.utf8(", най-стар заем ").day(*person.oldestOpen);
            if (person.undatedOpen > 0)
                lines.utf8(", без календарна дата ").number(person.undatedOpen);
            lines.utf8(", пари ").money(person.balance);
            if (person.unknownAmounts > 0)
                lines.utf8(" (сума неизвестна: ").number(person.unknownAmounts).utf8(")");
            lines.utf8("\n");
        }
        lines.flush();
        people.throwFailure();
        return Exit::done;
    });
}

} // namespace

const Command& peopleCommand() {
    static const Command command{"people",
                                 "",
                                 "по един ред за човек: заеми, върнати, паричен баланс",
                                 "По един ред за човек (имената без значение на главни и малки букви): отворени заеми\n"
                                 "дадени и взети, върнати, най-старият отворен заем и паричният баланс: сумите в\n"
                                 "заглавията на отворените заеми от вид \"Пари\", дадени минус взети.",
                                 {},
                                 0,
                                 run};
    return command;
}
