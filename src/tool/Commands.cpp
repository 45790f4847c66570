/*
 * Builds the table of commands once and hands out a reference to it, its entries pointing at what
 * the functions below return.
 */
#include "tool/Commands.h"

// Each defined in its own file under commands/.
const Command& outstandingCommand();
const Command& peopleCommand();
const Command& exportCommand();
const Command& checkCommand();
const Command& backupCommand();
const Command& importCommand();
const Command& mergeCommand();
const Command& dueCommand();
const Command& remindCommand();
const Command& reopenCommand();
const Command& statementCommand();

const std::vector<const Command*>& commands() {
    // Made on the first call; it keeps addresses, so each function's object must outlive it.
    static const std::vector<const Command*> all = {
        &outstandingCommand(), &peopleCommand(), &exportCommand(),    &checkCommand(),
        &backupCommand(),      &importCommand(), &mergeCommand(),     &dueCommand(),
        &remindCommand(),      &reopenCommand(), &statementCommand(),
    };
    return all;
}
