/*
 * Checks the test cluster helper. A database created on it gets a connection string naming the
 * cluster's port, rows survive Stop followed by Start, and a query while stopped throws
 * std::runtime_error. Execute and Rows are static and reach the database through the connection
 * string alone.
 */
#include "support/PostgresSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::TPostgresCluster;

TEST(PostgresSupport, ClusterKeepsRowsAcrossRestart) {
    TPostgresCluster cluster;
    std::string db = cluster.CreateDatabase("hotel");
    EXPECT_NE(db.find("port=" + std::to_string(cluster.Port())), std::string::npos);
    TPostgresCluster::Execute(db, "CREATE TABLE guests (room integer, name text);"
                                  "INSERT INTO guests VALUES (101, '张三')");
    const std::vector<std::vector<std::string>> expected{{"101", "张三"}};
    EXPECT_EQ(TPostgresCluster::Rows(db, "SELECT room, name FROM guests"), expected);

    cluster.Stop();
    EXPECT_THROW(TPostgresCluster::Rows(db, "SELECT 1"), std::runtime_error);
    cluster.Start();
    EXPECT_EQ(TPostgresCluster::Rows(db, "SELECT room, name FROM guests"), expected);
}
