# Runs the layer check on scratch trees: a clean one passes, and each deliberate fault (a
# climbing include, an unlisted edge, a folder without a floor, a reserved folder, a dependency
# that climbs, one that is missing or of the wrong kind) fails it with a message that names it.
#
#   cmake -DCHECKER=<check_layers.cmake> -DREAL_LAYERS=<cmake/layers.txt> -DSCRATCH=<dir> -P this
cmake_minimum_required(VERSION 3.25)

set(failures)

# A tree with base, a domain library, the server, two screens and a module.
function(make_tree root)
  file(REMOVE_RECURSE ${root})
  file(WRITE ${root}/layers.txt [=[
floor base
floor domain
floor server repository
floor handler
floor modules
edge handler -> handler/view
reserve repository for modules
]=])
  foreach(dir base domain server repository/sqlite handler/view handler/pos modules/http)
    file(WRITE ${root}/src/${dir}/CMakeLists.txt "")
  endforeach()
  file(WRITE ${root}/src/base/error.h "#pragma once\n")
  file(WRITE ${root}/src/domain/money.h "#pragma once\n#include \"base/error.h\"\n")
  file(WRITE ${root}/src/server/http.h "#pragma once\n#include <string>\n#include \"base/error.h\"\n")
  file(WRITE ${root}/src/server/http.cpp "#include \"server/http.h\"\n#include \"fmt/core.h\"\n")
  file(WRITE ${root}/src/repository/sqlite/store.h "#pragma once\n#include \"domain/money.h\"\n")
  file(WRITE ${root}/src/handler/view/view.h "#pragma once\n#include \"server/http.h\"\n")
  file(WRITE ${root}/src/handler/pos/screen.h "#pragma once\n#include \"server/http.h\"\n")
  file(WRITE ${root}/src/handler/pos/screen.cpp
       "#include \"handler/pos/screen.h\"\n#include \"handler/view/view.h\"\n#include \"domain/money.h\"\n")
  file(WRITE ${root}/src/modules/http/wiring.cpp
       "#include \"handler/pos/screen.h\"\n#include \"repository/sqlite/store.h\"\n")
  file(WRITE ${root}/libraries.txt [=[
src/base|t_base||
src/domain|t_domain|t_base|
src/server|t_server|t_base fmt::fmt|
src/repository/sqlite|t_repo|t_domain|
src/handler/view|t_view|t_server|
src/handler/pos|t_pos|t_server|t_view t_domain
src/modules/http|t_http||t_pos t_repo
]=])
endfunction()

function(run_check root layers out_rc out_text)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root} -DLAYERS=${layers}
            -DLIBRARIES=${root}/libraries.txt -P ${CHECKER}
    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE text)
  set(${out_rc} ${rc} PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

# Expects the tree to pass.
function(expect_pass name root layers)
  run_check(${root} ${layers} rc text)
  if(NOT rc EQUAL 0)
    set(failures ${failures} "${name}: expected to pass, failed:\n${text}" PARENT_SCOPE)
  endif()
endfunction()

# Expects the tree to fail with `want` among the messages.
function(expect_fault name root layers want)
  run_check(${root} ${layers} rc text)
  string(FIND "${text}" "${want}" at)
  if(rc EQUAL 0 OR at LESS 0)
    set(failures ${failures} "${name}: expected a fault \"${want}\", got (rc ${rc}):\n${text}" PARENT_SCOPE)
  endif()
endfunction()

set(tree ${SCRATCH}/tree)

make_tree(${tree})
expect_pass("clean tree" ${tree} ${tree}/layers.txt)

make_tree(${tree})
file(APPEND ${tree}/src/server/http.cpp "#include \"handler/pos/screen.h\"\n")
expect_fault("climbing include" ${tree} ${tree}/layers.txt
  "src/server/http.cpp: includes \"handler/pos/screen.h\": climbs from server")

make_tree(${tree})
file(APPEND ${tree}/src/domain/money.h "#include \"server/http.h\"\n")
expect_fault("climbing include in a header" ${tree} ${tree}/layers.txt
  "src/domain/money.h: includes \"server/http.h\": climbs from domain")

make_tree(${tree})
file(APPEND ${tree}/src/handler/view/view.h "#include \"handler/pos/screen.h\"\n")
expect_fault("same floor without an edge" ${tree} ${tree}/layers.txt
  "handler/view -> handler/pos is between folders of one floor and no edge allows it")

make_tree(${tree})
file(APPEND ${tree}/src/handler/pos/screen.cpp "#include \"repository/sqlite/store.h\"\n")
expect_fault("reserved folder" ${tree} ${tree}/layers.txt
  "src/handler/pos/screen.cpp: includes \"repository/sqlite/store.h\": repository/sqlite is reserved for modules")

make_tree(${tree})
file(WRITE ${tree}/src/printer/CMakeLists.txt "")
file(WRITE ${tree}/src/printer/ticket.cpp "#include \"base/error.h\"\n")
expect_fault("folder without a floor" ${tree} ${tree}/layers.txt
  "src/printer: no floor of")

make_tree(${tree})
file(READ ${tree}/libraries.txt map)
string(REPLACE "src/server|t_server|t_base fmt::fmt|" "src/server|t_server|t_base t_view fmt::fmt|" map "${map}")
file(WRITE ${tree}/libraries.txt "${map}")
expect_fault("dependency that climbs" ${tree} ${tree}/layers.txt
  "t_server depends on t_view: climbs from server")

make_tree(${tree})
file(READ ${tree}/libraries.txt map)
string(REPLACE "src/handler/pos|t_pos|t_server|t_view t_domain" "src/handler/pos|t_pos|t_server|t_view" map "${map}")
file(WRITE ${tree}/libraries.txt "${map}")
expect_fault("undeclared dependency" ${tree} ${tree}/layers.txt
  "t_pos includes domain but does not declare t_domain")

make_tree(${tree})
file(READ ${tree}/libraries.txt map)
string(REPLACE "src/handler/pos|t_pos|t_server|t_view t_domain" "src/handler/pos|t_pos||t_server t_view t_domain" map "${map}")
file(WRITE ${tree}/libraries.txt "${map}")
expect_fault("header dependency declared private" ${tree} ${tree}/layers.txt
  "a header of t_pos includes server: t_server belongs in DEPS")

make_tree(${tree})
file(READ ${tree}/libraries.txt map)
string(REPLACE "src/handler/pos|t_pos|t_server|t_view t_domain" "src/handler/pos|t_pos|t_server t_view|t_domain" map "${map}")
file(WRITE ${tree}/libraries.txt "${map}")
expect_fault("source-only dependency declared public" ${tree} ${tree}/layers.txt
  "only .cpp files of t_pos include handler/view: t_view belongs in PRIVATE_DEPS")

# The house's own list: the peers announced at the service floor may use the repositories and
# anything below, never a screen.
set(house ${SCRATCH}/house)
file(REMOVE_RECURSE ${house})
foreach(dir base domain repository/sqlite printing dte/caf mpago handler/pos)
  file(WRITE ${house}/src/${dir}/CMakeLists.txt "")
endforeach()
file(WRITE ${house}/src/base/error.h "#pragma once\n")
file(WRITE ${house}/src/domain/records.h "#pragma once\n")
file(WRITE ${house}/src/repository/sqlite/store.h "#pragma once\n#include \"domain/records.h\"\n")
file(WRITE ${house}/src/handler/pos/screen.h "#pragma once\n")
file(WRITE ${house}/src/printing/ticket.cpp "#include \"repository/sqlite/store.h\"\n#include \"base/error.h\"\n")
file(WRITE ${house}/src/dte/caf/stamp.cpp "#include \"repository/sqlite/store.h\"\n")
file(WRITE ${house}/src/mpago/client.cpp "#include \"domain/records.h\"\n")
file(WRITE ${house}/libraries.txt "")
expect_pass("new peers in the house's list" ${house} ${REAL_LAYERS})
file(APPEND ${house}/src/mpago/client.cpp "#include \"handler/pos/screen.h\"\n")
expect_fault("a peer reaching a screen" ${house} ${REAL_LAYERS}
  "src/mpago/client.cpp: includes \"handler/pos/screen.h\": climbs from mpago")

# The house's screen groups: a till screen and a console section use the common toolkit and
# their own group's shared parts, never each other's screens.
set(groups ${SCRATCH}/groups)
file(REMOVE_RECURSE ${groups})
foreach(dir base handler/common/view handler/till/pos handler/till/receipt handler/console/admin
            handler/console/tools handler/reports/dashboard)
  file(WRITE ${groups}/src/${dir}/CMakeLists.txt "")
endforeach()
file(WRITE ${groups}/src/base/error.h "#pragma once\n")
file(WRITE ${groups}/src/handler/common/view/view.h "#pragma once\n#include \"base/error.h\"\n")
file(WRITE ${groups}/src/handler/till/pos/cart.h "#pragma once\n#include \"handler/common/view/view.h\"\n")
file(WRITE ${groups}/src/handler/till/receipt/receipt.cpp "#include \"handler/till/pos/cart.h\"\n")
file(WRITE ${groups}/src/handler/console/admin/frame.h "#pragma once\n#include \"handler/common/view/view.h\"\n")
file(WRITE ${groups}/src/handler/console/tools/tools.cpp "#include \"handler/console/admin/frame.h\"\n")
file(WRITE ${groups}/src/handler/reports/dashboard/panel.h "#pragma once\n")
file(WRITE ${groups}/src/handler/reports/dashboard/panel.cpp
     "#include \"handler/reports/dashboard/panel.h\"\n#include \"handler/common/view/view.h\"\n")
file(WRITE ${groups}/libraries.txt "")
expect_pass("the screen groups in the house's list" ${groups} ${REAL_LAYERS})
file(APPEND ${groups}/src/handler/console/tools/tools.cpp "#include \"handler/till/pos/cart.h\"\n")
expect_fault("a console section reaching a till screen" ${groups} ${REAL_LAYERS}
  "handler/console/tools -> handler/till/pos is between folders of one floor and no edge allows it")
file(WRITE ${groups}/src/handler/console/tools/tools.cpp "#include \"handler/console/admin/frame.h\"\n")
file(APPEND ${groups}/src/handler/common/view/view.h "#include \"handler/reports/dashboard/panel.h\"\n")
expect_fault("the toolkit reaching a report screen" ${groups} ${REAL_LAYERS}
  "climbs from handler/common/view")

file(REMOVE_RECURSE ${SCRATCH})
if(failures)
  string(JOIN "\n" text ${failures})
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "layer check: every deliberate fault was caught")
