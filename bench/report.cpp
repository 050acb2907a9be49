// Reads the JSON results of library_bench and adapter_bench and prints the
// tables of BENCHMARKS.md: the library's CPU per call, each transaction's
// modeled time against its physical floor with the library's share of it,
// the bus services' modeled time against their batched floor, and the
// adapter's throughput. The library's CPU is given less the instant driver's
// own (library_bench's Driver/<call> rows). Exits 1 when a benchmark reported an error
// (a transaction that failed), so that a smoke run fails on it.
//
// Usage: bench_report <library.json> <adapter.json>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;

// One benchmark's figures. Both times are already in nanoseconds, while the counters keep the unit
// their name gives, such as modeled_us or wait_ms, and are scaled where they are used.
struct Result {
    double cpuNs = 0;
    double realNs = 0;
    std::map<std::string, double> counters;
};

// Converts a time by the row's own time_unit, so 0.5 with "us" becomes 500. "ns" and any unit not
// named here pass through unchanged.
double toNanoseconds(double value, const std::string& unit) {
    if (unit == "us") return value * 1e3;
    if (unit == "ms") return value * 1e6;
    if (unit == "s") return value * 1e9;
    return value;
}

// "ByteWrite/3/real_time" -> "ByteWrite/3"
std::string withoutTimeSuffix(std::string name) {
    // Benchmarks timed on the wall clock carry this suffix, but their Driver/ rows do not. Without
    // removing it, a waiting call would not find its driver share in main, nor would the adapter's
    // rows find its CPU figure.
    const std::string suffix = "/real_time";
    if (name.size() > suffix.size() && name.ends_with(suffix))
        name.resize(name.size() - suffix.size());
    return name;
}

// Results by name, in the order the file lists them; errors go to `errors`.
// A run with repetitions gives each benchmark's median.
std::vector<std::pair<std::string, Result>> readResults(const std::string& path,
                                                        std::vector<std::string>* errors) {
    std::ifstream in(path);
    // An unreadable file gives an error and no rows, so the other file's tables are still printed
    // and the exit status is 1.
    if (!in) {
        errors->push_back(path + ": cannot be read");
        return {};
    }
    const Json document = Json::parse(in);
    // Decided for the whole file before any row is taken: a single median row makes the second
    // pass take medians alone. This needs its own pass because the plain runs can come before
    // their aggregates.
    bool repeated = false;
    for (const Json& run : document.at("benchmarks")) {
        if (run.value("aggregate_name", std::string()) == "median") repeated = true;
    }
    std::vector<std::pair<std::string, Result>> results;
    for (const Json& run : document.at("benchmarks")) {
        // run_name lacks the "_median" ending that an aggregate's name has, so a median is stored
        // under the plain benchmark name. Each row must have "name" all the same, since the
        // fallback is evaluated first.
        const std::string name =
            withoutTimeSuffix(run.value("run_name", run.at("name").get<std::string>()));
        // Tested before the median filter, so that one failed repetition is reported even when
        // only medians are wanted. A failed row gives no result.
        if (run.value("error_occurred", false)) {
            errors->push_back(name + ": " + run.value("error_message", std::string("error")));
            continue;
        }
        // Without repetitions the plain iteration rows are taken, and a row that has no run_type
        // counts as one.
        const bool wanted = repeated
                                ? run.value("aggregate_name", std::string()) == "median"
                                : run.value("run_type", std::string("iteration")) == "iteration";
        if (!wanted) continue;
        Result result;
        const std::string unit = run.value("time_unit", std::string("ns"));
        result.cpuNs = toNanoseconds(run.at("cpu_time").get<double>(), unit);
        result.realNs = toNanoseconds(run.at("real_time").get<double>(), unit);
        // User counters stand in the same JSON object as the benchmark's standard fields. Every
        // number not excluded here is therefore kept as a counter, and a counter that took one of
        // these names would be dropped.
        for (const auto& [key, value] : run.items()) {
            if (value.is_number() && key != "cpu_time" && key != "real_time" &&
                key != "iterations" && key != "repetitions" && key != "repetition_index" &&
                key != "threads" && key != "family_index" && key != "per_family_instance_index") {
                result.counters[key] = value.get<double>();
            }
        }
        results.emplace_back(name, result);
    }
    return results;
}

// The pattern must take exactly one double. Text beyond 63 characters is cut off by snprintf.
std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// A duration given in nanoseconds, in the unit that reads best.
std::string duration(double ns) {
    // The number of decimals falls as the value grows, to keep about three digits or more: 9500
    // gives "9.50 us", 12345 gives "12.3 us" and 2500000 gives "2.50 ms". A negative difference
    // takes this first branch and is shown in nanoseconds.
    if (ns < 1e3) return format("%.0f ns", ns);
    if (ns < 1e4) return format("%.2f us", ns / 1e3);
    if (ns < 1e6) return format("%.1f us", ns / 1e3);
    if (ns < 1e7) return format("%.2f ms", ns / 1e6);
    return format("%.1f ms", ns / 1e6);
}

// Takes a fraction, not a percentage. Below a tenth of a percent it adds a decimal: 0.0005 gives
// "0.0500 %", 0.0123 gives "1.230 %".
std::string percent(double share) {
    if (share < 0.001) return format("%.4f %%", share * 100);
    return format("%.3f %%", share * 100);
}

// A missing counter reads as 0, which callers cannot tell from a counter that is zero. The tables
// rely on this for counters that some benchmarks do not report.
double counter(const Result& result, const std::string& name) {
    const auto found = result.counters.find(name);
    return found != result.counters.end() ? found->second : 0;
}

// "400kHz" -> "400 kHz", "1000kHz" -> "1 MHz"
std::string rateName(const std::string& rate) {
    // stol stops at the first character that is not a digit, so the "kHz" ending needs no removal.
    // A rate that does not begin with a number throws.
    const long kilohertz = std::stol(rate);
    if (kilohertz % 1000 == 0) return std::to_string(kilohertz / 1000) + " MHz";
    return std::to_string(kilohertz) + " kHz";
}

// "Modeled/FastWrite/3/400kHz" -> {"FastWrite/3", "400kHz"}
std::pair<std::string, std::string> splitModeled(const std::string& name) {
    // The caller has checked the prefix. The split is at the last slash because the kind may
    // contain slashes itself.
    const std::string body = name.substr(std::string("Modeled/").size());
    const auto slash = body.rfind('/');
    return {body.substr(0, slash), body.substr(slash + 1)};
}

// "Checked/Type8/Latency2/Transfer/Write/3/400kHz" -> {"8", "2", "Transfer/Write/3", "400kHz"}
struct CheckedName {
    std::string type, latency, kind, rate;
};

// Cuts the type and the latency off the front, then splits the rest at its last slash, so the kind
// may hold any number of slashes. The name must have the full form, because no separator is
// checked for being there.
CheckedName splitChecked(const std::string& name) {
    std::string body = name.substr(std::string("Checked/Type").size());
    CheckedName parts;
    parts.type = body.substr(0, body.find('/'));
    body = body.substr(body.find('/') + std::string("/Latency").size());
    parts.latency = body.substr(0, body.find('/'));
    body = body.substr(body.find('/') + 1);
    parts.kind = body.substr(0, body.rfind('/'));
    parts.rate = body.substr(body.rfind('/') + 1);
    return parts;
}

// The checked transactions: per chip type and clock rate, the modeled time
// against the floor at each latency timer, the USB calls, the library's CPU
// share; then the largest ratio to the floor and the largest CPU share.
void printChecked(const std::vector<std::pair<std::string, Result>>& adapter,
                  const std::map<std::string, double>& libraryCpuNs) {
    // (type, rate) -> kind -> latency -> result, in the order of the file.
    std::vector<std::pair<std::string, std::string>> tables;
    // Keeps the kinds in the order of the file; the map in `results` sorts them as text, which
    // would put "Write/10" before "Write/3".
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> kinds;
    std::map<std::pair<std::string, std::string>,
             std::map<std::string, std::map<std::string, Result>>>
        results;
    // Collected over all tables, so that each table has the same latency columns. The first one
    // met is also the latency of the "Modeled" column.
    std::vector<std::string> latencies;
    for (const auto& [name, result] : adapter) {
        if (!name.starts_with("Checked/")) continue;
        const CheckedName parts = splitChecked(name);
        const auto table = std::make_pair(parts.type, parts.rate);
        // The test must come before results[table] below, which creates the entry; after it, no
        // table would count as new. The same holds for the kind and byKind.
        if (results.find(table) == results.end()) tables.push_back(table);
        auto& byKind = results[table];
        if (byKind.find(parts.kind) == byKind.end()) kinds[table].push_back(parts.kind);
        // A repeated combination of type, rate, kind and latency replaces the earlier result.
        byKind[parts.kind][parts.latency] = result;
        if (std::find(latencies.begin(), latencies.end(), parts.latency) == latencies.end())
            latencies.push_back(parts.latency);
    }
    // Past this point there is at least one table and one latency, which the front() and begin()
    // calls below depend on.
    if (tables.empty()) return;

    // Higher type numbers come first, then lower clock rates. The comparison is by number because
    // as text "1000kHz" would sort before "400kHz".
    std::sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return std::stol(a.first) > std::stol(b.first);
        return std::stol(a.second) < std::stol(b.second);
    });
    double worstRatio = 0;
    std::string worstRatioAt;
    double largestShare = 0;
    std::string largestShareAt;
    unsigned mostWrites = 0, mostReads = 0, mostPurges = 0;
    for (const auto& table : tables) {
        // One result supplies the heading's bit time and frame, since all rows of a table share
        // the chip type and the clock rate.
        const Result& first = results[table].begin()->second.begin()->second;
        std::printf(
            "\n### Checked transactions (I2C_Transfer), type %s at %s: bit time %s, USB frame "
            "%s\n\n",
            table.first.c_str(), rateName(table.second).c_str(),
            duration(counter(first, "bit_time_ns")).c_str(),
            duration(counter(first, "usb_frame_ns")).c_str());
        // The header, the separator and the rows must agree on the columns: three fixed ones, one
        // per latency, then two more. With two latencies that makes seven.
        std::printf("| Transaction | Floor | Modeled, latency %s ms |", latencies.front().c_str());
        for (const std::string& latency : latencies)
            std::printf(" / floor, %s ms |", latency.c_str());
        std::printf(" USB writes, reads | Library CPU / modeled |\n|---|---|---|");
        for (size_t i = 0; i < latencies.size(); ++i)
            std::printf("---|");
        std::printf("---|---|\n");
        for (const std::string& kind : kinds[table]) {
            const auto& byLatency = results[table][kind];
            // The floor and the USB calls of the row come from this single result, the first
            // latency in the map's text order.
            const Result& any = byLatency.begin()->second;
            const auto atFirst = byLatency.find(latencies.front());
            // Zero stands for a kind that was not run at the first latency; it prints as "-" and
            // leaves the CPU share out. The factor turns microseconds into nanoseconds.
            const double modeledAtFirst =
                atFirst != byLatency.end() ? counter(atFirst->second, "modeled_us") * 1e3 : 0;
            std::printf("| %s | %s | %s |", kind.c_str(),
                        duration(counter(any, "floor_us") * 1e3).c_str(),
                        modeledAtFirst > 0 ? duration(modeledAtFirst).c_str() : "-");
            for (const std::string& latency : latencies) {
                const auto found = byLatency.find(latency);
                // A latency this kind was not run at still fills its cell, which keeps the later
                // columns in place.
                if (found == byLatency.end()) {
                    std::printf(" - |");
                    continue;
                }
                // The ratio is read from the benchmark's own counter, not computed here. If it is
                // missing it reads as 0 and cannot become the worst.
                const double ratio = counter(found->second, "modeled_over_floor");
                if (ratio > worstRatio) {
                    worstRatio = ratio;
                    worstRatioAt = kind + " on type " + table.first + " at " +
                                   rateName(table.second) + ", latency " + latency + " ms";
                }
                std::printf(" %.2f |", ratio);
                // These maxima run over every latency, kind and table, unlike the row's USB
                // column, which shows one result.
                mostWrites = std::max(mostWrites, unsigned(counter(found->second, "usb_writes")));
                mostReads = std::max(mostReads, unsigned(counter(found->second, "usb_reads")));
                mostPurges = std::max(mostPurges, unsigned(counter(found->second, "usb_purges")));
            }
            // Looked up by kind alone, so one CPU figure serves all chip types, rates and
            // latencies. The kind must be spelled as in the library's results, or the share stays
            // "-".
            const auto cpu = libraryCpuNs.find(kind);
            std::string share = "-";
            if (cpu != libraryCpuNs.end() && modeledAtFirst > 0) {
                // Both sides are in nanoseconds: 800 ns of CPU against a modeled 400000 ns is
                // 0.002, printed as "0.200 %".
                const double fraction = cpu->second / modeledAtFirst;
                share = percent(fraction);
                if (fraction > largestShare) {
                    largestShare = fraction;
                    largestShareAt =
                        kind + " on type " + table.first + " at " + rateName(table.second);
                }
            }
            std::printf(" %.0f, %.0f | %s |\n", counter(any, "usb_writes"),
                        counter(any, "usb_reads"), share.c_str());
        }
    }
    // The extremes were gathered across all the tables above, so this is printed once, after the
    // last of them.
    std::printf(
        "\nChecked transactions: largest modeled time over the floor %.2f (%s); at most %u USB "
        "write(s), %u read(s) and %u purge(s) per transaction; largest library CPU share %s "
        "(%s).\n",
        worstRatio, worstRatioAt.c_str(), mostWrites, mostReads, mostPurges,
        percent(largestShare).c_str(), largestShareAt.c_str());
}

// "Services/Type8/Scan/Auto/5/400kHz" -> {"8", "Scan/Auto/5", "400kHz"}
struct ServiceName {
    std::string type, kind, rate;
};

// Works like splitChecked but has no latency part to remove: the type ends at the first slash, the
// rate starts after the last one, and the kind is what lies between.
ServiceName splitService(const std::string& name) {
    std::string body = name.substr(std::string("Services/Type").size());
    ServiceName parts;
    parts.type = body.substr(0, body.find('/'));
    body = body.substr(body.find('/') + 1);
    parts.kind = body.substr(0, body.rfind('/'));
    parts.rate = body.substr(body.rfind('/') + 1);
    return parts;
}

// The library's CPU for a service: the instant driver answers every probe,
// so both scans have the one figure of "Scan/Auto".
const double* serviceCpu(const std::string& kind, const std::map<std::string, double>& cpuNs) {
    const std::string key = kind.starts_with("Scan/Auto/") ? "Scan/Auto" : kind;
    const auto found = cpuNs.find(key);
    // The pointer leads into the caller's map and lasts as long as that entry. Null means that the
    // library's results have no such service.
    return found != cpuNs.end() ? &found->second : nullptr;
}

// The bus services: per chip type and clock rate, the modeled time against
// the batched floor (bus bits plus the frames the transfers need at the
// link's bandwidth) and against the bare floor (bus bits and one frame each
// way per round trip), the round trips, the bytes and the library's CPU
// share.
void printServices(const std::vector<std::pair<std::string, Result>>& adapter,
                   const std::map<std::string, double>& libraryCpuNs) {
    std::vector<std::pair<std::string, std::string>> tables;
    // A vector per table keeps the rows in the order of the file.
    std::map<std::pair<std::string, std::string>, std::vector<std::pair<std::string, Result>>> rows;
    for (const auto& [name, result] : adapter) {
        if (!name.starts_with("Services/")) continue;
        const ServiceName parts = splitService(name);
        const auto table = std::make_pair(parts.type, parts.rate);
        // As in printChecked, this must be tested before rows[table] creates the entry.
        if (rows.find(table) == rows.end()) tables.push_back(table);
        rows[table].emplace_back(parts.kind, result);
    }
    // The same order as the checked tables: type descending, rate ascending, both by number.
    std::sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return std::stol(a.first) > std::stol(b.first);
        return std::stol(a.second) < std::stol(b.second);
    });
    double worst = 0;
    std::string worstAt;
    for (const auto& table : tables) {
        // A table is listed only when a row is added to it, so front() has a result to return.
        const Result& first = rows[table].front().second;
        const double frameNs = counter(first, "usb_frame_ns");
        std::printf("\n### Bus services, type %s at %s: bit time %s, USB frame %s\n\n",
                    table.first.c_str(), rateName(table.second).c_str(),
                    duration(counter(first, "bit_time_ns")).c_str(), duration(frameNs).c_str());
        std::printf(
            "| Transaction | Bus time | Floor | Modeled | Modeled / floor | Modeled / bare floor | "
            "USB writes, reads, purges | Bytes out, back | Library CPU / modeled "
            "|\n|---|---|---|---|---|---|---|---|---|\n");
        for (const auto& [kind, result] : rows[table]) {
            const double modeledNs = counter(result, "modeled_us") * 1e3;
            const double floorNs = counter(result, "floor_us") * 1e3;
            const double busNs = counter(result, "bus_us") * 1e3;
            const double writes = counter(result, "usb_writes");
            const double reads = counter(result, "usb_reads");
            // Each write and each read is charged one USB frame, and purges are not. With 1000 us
            // on the bus, one write, one read and a 125 us frame, the bare floor is 1250 us.
            const double bareFloorNs = busNs + (writes + reads) * frameNs;
            // The worst case is judged against the batched floor; the ratio to the bare floor is
            // only printed.
            const double ratio = modeledNs / floorNs;
            if (ratio > worst) {
                worst = ratio;
                worstAt = kind + " on type " + table.first + " at " + rateName(table.second);
            }
            const double* cpu = serviceCpu(kind, libraryCpuNs);
            const std::string share =
                cpu != nullptr && modeledNs > 0 ? percent(*cpu / modeledNs) : "-";
            std::printf(
                "| %s | %s | %s | %s | %.2f | %.2f | %.0f, %.0f, %.0f | %.0f, %.0f | %s |\n",
                kind.c_str(), duration(busNs).c_str(), duration(floorNs).c_str(),
                duration(modeledNs).c_str(), ratio, modeledNs / bareFloorNs, writes, reads,
                counter(result, "usb_purges"), counter(result, "bytes_out"),
                counter(result, "bytes_back"), share.c_str());
        }
    }
    // Without any service rows there is no largest ratio to name, so the summary is left out.
    if (!tables.empty()) {
        std::printf("\nBus services: largest modeled time over the floor %.2f (%s).\n", worst,
                    worstAt.c_str());
    }
}

}  // namespace

// Works out the library's own CPU first, because the modeled, checked and service tables all
// divide it by their modeled times. Returns 2 for wrong usage, 1 when an error was collected and 0
// otherwise.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_report <library.json> <adapter.json>\n");
        return 2;
    }
    // Shared by both files and printed at the end, so a failed benchmark does not keep the other
    // results from being shown.
    std::vector<std::string> errors;
    const auto library = readResults(argv[1], &errors);
    const auto adapter = readResults(argv[2], &errors);

    // The library's CPU per call, beyond the sleeps' own CPU and the
    // instant driver's own (its Driver/<call> replay).
    std::map<std::string, double> driverCpuNs;
    // A pass of its own, because library_bench registers its Driver/ rows after all the calls they
    // belong to. The 7 is the length of "Driver/", which leaves the call's name as the key.
    for (const auto& [name, result] : library) {
        if (name.starts_with("Driver/")) driverCpuNs[name.substr(7)] = result.cpuNs;
    }
    std::map<std::string, double> libraryCpuNs;
    std::printf("### The library's CPU per call (instant driver)\n\n");
    std::printf(
        "| Call | CPU per call | Fixed waits per call | The driver's own | The library's own "
        "(less the sleeps' and the driver's) | Wall per call |\n|---|---|---|---|---|---|\n");
    for (const auto& [name, result] : library) {
        if (name.starts_with("Driver/")) continue;
        const double waits = counter(result, "waits");
        const auto driver = driverCpuNs.find(name);
        // A call without a Driver/ row has nothing subtracted, and its column shows "-" instead of
        // a zero.
        const double driverNs = driver != driverCpuNs.end() ? driver->second : 0;
        // For example, 5000 ns measured, 1200 ns spent on the sleeps and 800 ns in the driver
        // leave 3000 ns for the library.
        const double own = result.cpuNs - counter(result, "wait_cpu_ns") - driverNs;
        libraryCpuNs[name] = own;
        // Gives the number of waits and their total length: 2 waits of 10 ms together read "2, 10
        // ms".
        const std::string waitText = waits == 0 ? "none"
                                                : format("%.0f", waits) + ", " +
                                                      format("%.0f ms", counter(result, "wait_ms"));
        std::printf("| %s | %s | %s | %s | %s | %s |\n", name.c_str(),
                    duration(result.cpuNs).c_str(), waitText.c_str(),
                    driver != driverCpuNs.end() ? duration(driverNs).c_str() : "-",
                    duration(own).c_str(), duration(result.realNs).c_str());
    }

    // Modeled time, floor and the library's share, one table per clock rate.
    std::vector<std::string> rates;
    // The rates keep the order in which the file first names them; these tables are not sorted.
    std::map<std::string, std::vector<std::pair<std::string, Result>>> byRate;
    for (const auto& [name, result] : adapter) {
        if (!name.starts_with("Modeled/")) continue;
        const auto [kind, rate] = splitModeled(name);
        if (byRate.find(rate) == byRate.end()) rates.push_back(rate);
        byRate[rate].emplace_back(kind, result);
    }
    double largestFastShare = 0;
    std::string largestFastShareAt;
    for (const std::string& rate : rates) {
        const Result& first = byRate[rate].front().second;
        std::printf("\n### Modeled time at %s: bit time %s, USB frame %s\n\n",
                    rateName(rate).c_str(), duration(counter(first, "bit_time_ns")).c_str(),
                    duration(counter(first, "usb_frame_ns")).c_str());
        std::printf(
            "| Transaction | Modeled | Floor | Modeled / floor | With the waits / floor | "
            "Library CPU / modeled | Library + adapter CPU, less the sleeps' own |\n"
            "|---|---|---|---|---|---|---|\n");
        for (const auto& [kind, result] : byRate[rate]) {
            // The counters come in different units, microseconds for the modeled time and the
            // floor but milliseconds for the waits, so each is brought to nanoseconds before they
            // are added or divided.
            const double modeledNs = counter(result, "modeled_us") * 1e3;
            const double floorNs = counter(result, "floor_us") * 1e3;
            const double waitNs = counter(result, "wait_ms") * 1e6;
            const auto cpu = libraryCpuNs.find(kind);
            std::string share = "-";
            if (cpu != libraryCpuNs.end() && modeledNs > 0) {
                const double fraction = cpu->second / modeledNs;
                share = percent(fraction);
                // Only kinds whose name starts with "Fast" compete for the summary line; the
                // others show their share in their row alone.
                if (kind.starts_with("Fast") && fraction > largestFastShare) {
                    largestFastShare = fraction;
                    largestFastShareAt = kind + " at " + rateName(rate);
                }
            }
            // The modeled time does not include the fixed waits, so they are added here. A modeled
            // 300 us with 10 ms of waits over a 250 us floor gives 41.20.
            const std::string withWaits =
                waitNs > 0 ? format("%.2f", (modeledNs + waitNs) / floorNs) : "same";
            // The last column uses this adapter run's own CPU time, not the library's figure from
            // the instant driver, which is why it covers both library and adapter.
            std::printf("| %s | %s | %s | %.2f | %s | %s | %s |\n", kind.c_str(),
                        duration(modeledNs).c_str(), duration(floorNs).c_str(), modeledNs / floorNs,
                        withWaits.c_str(), share.c_str(),
                        duration(result.cpuNs - counter(result, "wait_cpu_ns")).c_str());
        }
    }
    // Empty when no fast transaction had a share above zero, for instance when the library's
    // results lack those kinds.
    if (!largestFastShareAt.empty()) {
        std::printf("\nLargest library CPU share of a fast transaction's modeled time: %s (%s).\n",
                    percent(largestFastShare).c_str(), largestFastShareAt.c_str());
    }

    printChecked(adapter, libraryCpuNs);
    printServices(adapter, libraryCpuNs);

    for (const auto& [name, result] : adapter) {
        if (!name.starts_with("Throughput/")) continue;
        const double bytes = counter(result, "command_bytes");
        std::printf(
            "\n### The adapter's throughput\n\n| Stream | Command bytes | CPU per write | "
            "Command bytes per second of CPU |\n|---|---|---|---|\n");
        // Bytes per nanosecond times 1000 is megabytes per second: 1000000 bytes in 2000000 ns of
        // CPU give 500 MB/s.
        std::printf("| %s | %.0f | %s | %s |\n", name.c_str(), bytes,
                    duration(result.cpuNs).c_str(),
                    format("%.2f MB/s", bytes / result.cpuNs * 1e3).c_str());
    }

    // Errors go to standard output with the tables, so a saved report contains them too.
    for (const std::string& error : errors)
        std::printf("\nERROR %s\n", error.c_str());
    return errors.empty() ? 0 : 1;
}
