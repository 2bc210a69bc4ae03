#include "support/DoorlockTestSupport.h"

#include "support/TestSupport.h"

#include <stdexcept>

namespace testsupport {

TRawDatabase::TRawDatabase(const std::string& path, int flags) {
    if (sqlite3_open_v2(path.c_str(), &Db, flags, nullptr) != SQLITE_OK) {
        std::string message = sqlite3_errmsg(Db);
        sqlite3_close(Db);
        throw std::runtime_error(message);
    }
}

TRawDatabase::~TRawDatabase() {
    sqlite3_close(Db);
}

void TRawDatabase::Execute(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(Db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errmsg(Db);
        sqlite3_free(message);
        throw std::runtime_error(text);
    }
}

std::vector<std::vector<std::string>> TRawDatabase::Rows(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(Db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(Db));
    std::vector<std::vector<std::string>> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            const unsigned char* text = sqlite3_column_text(statement, c);
            row.push_back(text ? reinterpret_cast<const char*>(text) : "<null>");
        }
        rows.push_back(row);
    }
    sqlite3_finalize(statement);
    return rows;
}

std::vector<double> TRawDatabase::Doubles(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(Db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(Db));
    std::vector<double> values;
    while (sqlite3_step(statement) == SQLITE_ROW)
        values.push_back(sqlite3_column_double(statement, 0));
    sqlite3_finalize(statement);
    return values;
}

std::vector<std::vector<std::string>> SimulatorTrace(const std::string& dir) {
    const std::string text = ReadFileBytes(dir + "DeviceSimulator.log");
    std::vector<std::vector<std::string>> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        std::vector<std::string> fields;
        std::size_t start = at;
        for (;;) {
            std::size_t tab = text.find('\t', start);
            if (tab == std::string::npos || tab > end) {
                fields.push_back(text.substr(start, end - start));
                break;
            }
            fields.push_back(text.substr(start, tab - start));
            start = tab + 1;
        }
        lines.push_back(fields);
        at = end + 2;
    }
    return lines;
}

} // namespace testsupport
