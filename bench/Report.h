/*
 * Gathers the median of each benchmark case and size, then prints them as one table with ratios
 * and verdicts. `ReportRuns` fills two maps keyed by the case's name and number of loans; nothing
 * is judged until `Finalize`, since a ratio needs the floor's median too and the floor may run
 * later. `printTable` then looks each case up in `targets`, divides by the floor in `ratio` and
 * lets `targetText` word the verdicts. A case that has a median needs an entry in `targets`, or
 * the lookup throws `std::out_of_range`.
 */
#pragma once

// The report: one line a case and size, the median, its ratio to the floor and each target met or not.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Collects the medians and prints them with their ratio to the floor of the same size.
class TableReporter : public benchmark::ConsoleReporter {
public:
    // Replaces the console's own printing of runs. `std::stoi` reads the leading number of the
    // run's arguments and throws when there is none, so a case has to be registered with its
    // number of loans as the first argument.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // The library works out a median only over repeated runs; a case run once adds nothing
            // to the table.
            if (run.aggregate_name != "median")
                continue;
            // The time comes in the unit the case was registered with; the table's heading and
            // `mostMs` take it as milliseconds.
            m_medians[run.run_name.function_name][std::stoi(run.run_name.args)] = run.GetAdjustedRealTime();
            // The number is cut to six characters: "window ms" at 12.345678 adds "; window ms
            // 12.345".
            for (const auto& [counter, value] : run.counters)
                if (counter.find(' ') != std::string::npos) // a measure of its own, such as "window ms"
                    m_counters[run.run_name.function_name][std::stoi(run.run_name.args)] +=
                        "; " + counter + " " + std::to_string(double(value)).substr(0, 6);
        }
    }
    void Finalize() override { printTable(); }

private:
    // A case's floor, its bound as a multiple of the floor at 100,000 and at 1,000,000 loans (none when
    // 0), and whether it grows with the data at all; a case that does not is reported in milliseconds.
    // A case bound in milliseconds (`mostMs`) is bound so at every size.
    struct Target {
        // The case whose median at the same size is the divisor. A floor names itself and so shows
        // a ratio of 1.000.
        const char* floor;
        double at100k;
        double at1M;
        bool grows = true;
        double mostMs = 0;
    };
    static constexpr int hundredThousand = 100000;
    static constexpr int million = 1000000;
    // A million loans are ten times a hundred thousand, so time in step with the data grows 10
    // times; 11 leaves a tenth on top.
    static constexpr double growthBound = 11;

    static const std::map<std::string, Target>& targets() {
        // Read an entry as floor, bound at 100,000, bound at 1,000,000: `StartUp` may take 10
        // floors at the first size and 3 at the second.
        static const std::map<std::string, Target> all = {{"Floor", {"Floor", 0, 0}},
                                                          {"CatalogueFloor", {"CatalogueFloor", 0, 0}},
                                                          {"StartUp", {"Floor", 10, 3}},
                                                          {"PeopleListRebuild", {"Floor", 6, 2}},
                                                          {"LoansListFill", {"Floor", 3, 1.5}},
                                                          {"Keystroke", {"Floor", 3, 1.5}},
                                                          {"SearchOneTitle", {"Floor", 3, 1.5}},
                                                          {"SearchNothing", {"Floor", 3, 1.5}},
                                                          {"Save", {"CatalogueFloor", 3, 3}},
                                                          {"SaveFirst", {"CatalogueFloor", 0, 0}},
                                                          {"SaveNewTitle", {"CatalogueFloor", 0, 0}},
                                                          {"CatalogueStep", {"CatalogueFloor", 3, 3}},
                                                          {"OverviewOpen", {"Floor", 3, 3}},
                                                          {"OverviewOpenDue", {"OverviewOpen", 1.2, 1.2}},
                                                          {"OverviewKeystroke", {"Floor", 1.5, 1.5}},
                                                          {"OverviewSort", {"Floor", 1.5, 1.5}},
                                                          {"OverviewShowSwitch", {"Floor", 1.5, 1.5}},
                                                          {"OverviewStartUp", {"Floor", 0, 1}},
                                                          {"OverviewAppend", {"Floor", 0, 0.25}},
                                                          {"OverviewKeysWhileAppending", {"Floor", 0, 0, false, 100}},
                                                          {"ToolOutstanding", {"Floor", 0, 3}},
                                                          {"ToolPeople", {"Floor", 0, 3}},
                                                          {"ToolExportCsv", {"Floor", 0, 3}},
                                                          {"ToolExportJson", {"Floor", 0, 3}},
                                                          {"ToolCheck", {"Floor", 0, 3}},
                                                          {"ToolRemind", {"Floor", 0, 3}},
                                                          {"BackupFloor", {"BackupFloor", 0, 0}},
                                                          {"ToolBackup", {"BackupFloor", 0, 1.3}},
                                                          {"ToolImport", {"Floor", 0, 6}},
                                                          {"MergeFloor", {"MergeFloor", 0, 0}},
                                                          {"ToolMerge", {"MergeFloor", 0, 4}},
                                                          {"StatementReading", {"Floor", 0, 3}},
                                                          {"StatementLayout", {"Floor", 0, 0}},
                                                          {"ToolStatementAll", {"Floor", 0, 3}},
                                                          {"SaveFlushed", {"Floor", 0, 0, false}},
                                                          {"ReturnMarking", {"Floor", 0, 0, false}}};
        return all;
    }

    static std::string verdict(bool met) { return met ? "met" : "NOT MET"; }
    // These cases have to be measured at size 0 as well, the start with no files, because `ratio`
    // takes that median off and `at(0)` throws without it.
    static bool isAboveNoFiles(const std::string& name) {
        return name == "StartUp" || name == "OverviewOpen" || name == "OverviewStartUp";
    }
    // A case measured above another of the same size, whose time it holds but cannot make shorter.
    static const char* measuredAbove(const std::string& name) {
        return name == "ToolStatementAll" ? "StatementLayout" : nullptr;
    }

    // The ratio to the floor; start-up counts only what it takes above a start with no files, and
    // `statement --all` what it takes above laying out its pages.
    double ratio(const std::string& name, int loans, double median) const {
        const auto& bySize = m_medians.at(name);
        const double floor = m_medians.at(targets().at(name).floor).at(loans);
        // With 50 ms in all, 30 ms for the layout and a floor of 10 ms, the ratio is (50 - 30) /
        // 10 = 2. When the layout has no median at this size, the whole time is divided below.
        if (const char* above = measuredAbove(name);
            above && m_medians.count(above) && m_medians.at(above).count(loans))
            return (median - m_medians.at(above).at(loans)) / floor;
        // 130 ms with files and 100 ms without, over a floor of 10 ms, make 3 rather than 13.
        return isAboveNoFiles(name) ? (median - bySize.at(0)) / floor : median / floor;
    }

    std::string targetText(const std::string& name, int loans, double ratioToFloor) const {
        const Target& target = targets().at(name);
        const double bound = loans == hundredThousand ? target.at100k : loans == million ? target.at1M : 0;
        std::string text;
        // A bound in milliseconds is judged on the median itself and leaves out the ratio and the
        // growth.
        if (target.mostMs > 0) {
            char line[64];
            std::snprintf(line, sizeof line, "<= %g ms: ", target.mostMs);
            return line + verdict(m_medians.at(name).at(loans) <= target.mostMs);
        }
        if (bound > 0) {
            char line[64];
            std::snprintf(line, sizeof line, "<= %g F%s: ", bound,
                          isAboveNoFiles(name)  ? " above no files"
                          : measuredAbove(name) ? " above the layout"
                                                : "");
            text = line + verdict(ratioToFloor <= bound);
        }
        const auto& bySize = m_medians.at(name);
        // Growth goes on the row of a million and needs the median at 100,000 as well. It compares
        // whole medians with nothing taken off: 30 ms growing to 240 ms is 8.0x and met. Floors
        // are recognised by "Floor" in their name and get no growth verdict.
        if (loans == million && name.find("Floor") == std::string::npos && bySize.count(hundredThousand) > 0) {
            char line[64];
            std::snprintf(line, sizeof line, "%sgrowth %.1fx <= %gx: ", text.empty() ? "" : "; ",
                          bySize.at(million) / bySize.at(hundredThousand), growthBound);
            text += line + verdict(bySize.at(million) / bySize.at(hundredThousand) <= growthBound);
        }
        return text;
    }

    void printTable() const {
        std::printf("\n%-26s %8s %11s %15s %7s  %s\n", "case", "loans", "median ms", "floor", "ratio", "target");
        for (const auto& [name, bySize] : m_medians) {
            const Target& target = targets().at(name);
            for (const auto& [loans, median] : bySize) {
                // No ratio for the start with no files, for a case that does not grow, or when the
                // floor has no median at this size, as a benchmark filter can bring about.
                const bool hasFloor = loans > 0 && target.grows && m_medians.count(target.floor) > 0 &&
                                      m_medians.at(target.floor).count(loans) > 0;
                const double ratioToFloor = hasFloor ? ratio(name, loans, median) : 0;
                // The ratio is cut, not rounded, while the verdict uses the full value: 1.5004
                // shows as 1.500 and still misses a bound of 1.5.
                std::printf("%-26s %8d %11.3f %15s %7s  %s\n", name.c_str(), loans, median,
                            hasFloor ? target.floor : "-",
                            hasFloor ? std::to_string(ratioToFloor).substr(0, 5).c_str() : "-",
                            (targetText(name, loans, ratioToFloor) + countersOf(name, loans)).c_str());
            }
        }
    }
    // The text already begins with "; ", so it can follow the verdicts directly.
    std::string countersOf(const std::string& name, int loans) const {
        const auto found = m_counters.find(name);
        if (found == m_counters.end() || found->second.count(loans) == 0)
            return {};
        return found->second.at(loans);
    }
    std::map<std::string, std::map<int, double>> m_medians;
    std::map<std::string, std::map<int, std::string>> m_counters; // the median's measures of their own
};
