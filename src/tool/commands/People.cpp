// `people`: a line a person, their loans counted and their money balance.
#include "tool/Command.h"
#include "tool/ExitStatus.h"
#include "tool/Failure.h"
#include "tool/Results.h"

#include "store/exchange/Output.h"
#include "store/ledger/Balances.h"

namespace {

// A line a person, in the order the people were first met in the file; then the failure that ended the reading,
// if one did.
void writePeople(const Partial<Balances>& read) {
    const Balances& people = read.found;
    Output lines(stdout);
    for (size_t number = 0; number < people.size(); ++number) {
        const LoanCounts& person = people.counts(number);
        lines.shown(people.name(number))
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
    read.throwFailure();
}

int run(const Invocation& invocation) {
    const DataFolder& folder = invocation.dataFolder;
    refuseUnreadable(folder, {loanFileName});
    return running(folder, standardOutput(), [&folder] {
        writePeople(balances(folder, {}, OpenMode::CheckedIfThere));
        return Exit::done;
    });
}

} // namespace

const Command& peopleCommand() {
    static const Command command{
        .name = "people",
        .summary = "по един ред за човек: заеми, върнати, паричен баланс",
        .description = R"(По един ред за човек: отворени заеми дадени и взети, върнати, най-старият отворен заем
и паричният баланс на заемите "Пари", дадени минус взети.)",
        .run = run};
    return command;
}
