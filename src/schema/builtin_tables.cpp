// The built-in definitions of the product's 37 tables, in their fixed order. Kept as one table of
// data that reads like the product's own schema list, so it can be compared with it line by line:
// the table, its location class and flags, then its fields {name, type, width} in file order and
// its tags {name, key expression, uniqueness code} in order.
#include "schema/builtin_tables.h"

namespace veldiag::schema {

// The list is built on the first call and lives for the rest of the program, and TableDefinitions
// keeps its order. The designated initializers must follow the member order of BuiltinTable (Name,
// Location, Deprecated, SkipChecks, KeyName, NameField, ExtraField, ShortName, Fields, Tags), or
// the entry won't compile. A KeyName must equal, lower-cased, exactly one of its table's tag
// names, as in sesresults with SESQUESSTU. Tag uniqueness codes are limited to 0, 15 and 25, and
// only brandcontrol is deprecated yet keeps fields and a folder. The schema tests check all of
// these.
const std::vector<BuiltinTable>& builtinTables() {
  // clang-format off
  static const std::vector<BuiltinTable> kTables = {
    // 1.
    {.Name = "status", .Location = kNoLocation, .Deprecated = true,
     .Fields = {},
     .Tags = {}},
    // 2.
    {.Name = "control", .Location = kNoLocation, .Deprecated = true,
     .Fields = {},
     .Tags = {}},
    // 3.
    {.Name = "primary", .Location = kNoLocation, .Deprecated = true,
     .Fields = {},
     .Tags = {}},
    // 4.
    {.Name = "control2", .Location = kNoLocation, .Deprecated = true,
     .Fields = {},
     .Tags = {}},
    // 5.
    {.Name = "tables", .Location = kNoLocation, .Deprecated = true,
     .Fields = {},
     .Tags = {}},
    // 6.
    {.Name = "foxuser", .Location = kNoLocation, .Deprecated = true,
     .Fields = {},
     .Tags = {}},
    // 7.
    {.Name = "unit", .Location = kNoLocation, .Deprecated = true,
     .Fields = {},
     .Tags = {}},
    // 8.
    {.Name = "topic", .Location = kNoLocation, .Deprecated = true,
     .Fields = {},
     .Tags = {}},
    // 9.
    {.Name = "chapter", .Location = kNoLocation, .Deprecated = true,
     .Fields = {},
     .Tags = {}},
    // 10.
    {.Name = "subtopic", .Location = kNoLocation, .Deprecated = true,
     .Fields = {},
     .Tags = {}},
    // 11.
    {.Name = "brandcontrol", .Location = kBrandFolder, .Deprecated = true,
     .Fields = {
         {"table", 'C', 8},
         {"record_id", 'C', 7},
     },
     .Tags = {
         {"TABLE", "table", 0},
     }},
    // 12.
    {.Name = "rftables", .Location = kCourseFolder,
     .Fields = {
         {"table_id", 'C', 7},
         {"image_id", 'C', 7},
         {"descript", 'C', 44},
     },
     .Tags = {
         {"TABLE_ID", "table_id", 0},
     }},
    // 13.
    {.Name = "users", .Location = kBrandFolder, .KeyName = "user_id", .NameField = "user_name",
     .Fields = {
         {"user_id", 'C', 7},
         {"user_name", 'C', 20},
         {"password", 'C', 8},
         {"edit_pswd", 'L', 1},
     },
     .Tags = {
         {"EDIT_PSWD", "edit_pswd", 0},
         {"PASSWORD", "password", 0},
         {"USER_ID", "user_id", 0},
         {"USER_NAME", "user_name", 0},
         {"USER_PSWD", "user_name+password", 0},
     }},
    // 14.
    {.Name = "userpermissions", .Location = kBrandFolder, .KeyName = "user_id",
     .Fields = {
         {"user_id", 'C', 7},
         {"perm_type", 'C', 1},
         {"perm_id", 'C', 14},
     },
     .Tags = {
         {"USER_ID", "user_id", 0},
         {"USERPERM", "user_id+perm_type+perm_id", 0},
     }},
    // 15.
    {.Name = "attributes", .Location = kCourseFolder,
     .Fields = {
         {"attr_key", 'C', 20},
         {"name", 'C', 64},
         {"type", 'N', 4},
     },
     .Tags = {
         {"Name", "name", 0},
         {"ATTR_KEY", "attr_key", 15},
     }},
    // 16.
    {.Name = "charattributes", .Location = kCourseFolder,
     .Fields = {
         {"table_name", 'C', 20},
         {"table_id", 'C', 40},
         {"attr_key", 'C', 20},
         {"attr_value", 'C', 128},
     },
     .Tags = {
         {"ATTR_KEY", "attr_key", 0},
         {"ROW", "table_name+table_id", 0},
         {"TABLE_NAME", "table_name", 0},
         {"PRIMARYKEY", "table_name+table_id+attr_key", 15},
     }},
    // 17.
    {.Name = "memoattributes", .Location = kCourseFolder,
     .Fields = {
         {"table_name", 'C', 20},
         {"table_id", 'C', 40},
         {"attr_key", 'C', 20},
         {"attr_value", 'M', 4},
     },
     .Tags = {
         {"ATTR_KEY", "attr_key", 0},
         {"ROW", "table_name+table_id", 0},
         {"TABLE_NAME", "table_name", 0},
         {"PRIMARYKEY", "table_name+table_id+attr_key", 15},
     }},
    // 18.
    {.Name = "enumattributes", .Location = kCourseFolder,
     .Fields = {
         {"table_name", 'C', 20},
         {"table_id", 'C', 40},
         {"attr_key", 'C', 20},
         {"attr_value", 'C', 128},
     },
     .Tags = {
         {"ATTR_KEY", "attr_key", 0},
         {"ROW", "table_name+table_id", 0},
         {"TABLE_NAME", "table_name", 0},
         {"PRIMARYKEY", "table_name+table_id+attr_key", 15},
     }},
    // 19.
    {.Name = "enumvalues", .Location = kCourseFolder,
     .Fields = {
         {"attr_key", 'C', 20},
         {"attr_value", 'C', 20},
         {"name", 'C', 64},
     },
     .Tags = {
         {"ATTR_KEY", "attr_key", 0},
         {"PRIMARYKEY", "attr_key+attr_value", 15},
     }},
    // 20.
    {.Name = "classes", .Location = kCourseFolder, .KeyName = "class_id", .NameField = "section",
     .Fields = {
         {"class_id", 'C', 7},
         {"course", 'C', 7},
         {"section", 'C', 64},
         {"user_id", 'C', 7},
     },
     .Tags = {
         {"CLASS_ID", "class_id", 0},
         {"USER_ID", "user_id", 0},
         {"COURSE", "course", 0},
     }},
    // 21.
    {.Name = "descript", .Location = kCourseFolder, .KeyName = "descriptid",
     .Fields = {
         {"descriptid", 'C', 7},
         {"descript", 'M', 10},
         {"image_id", 'C', 7},
         {"picturepos", 'N', 1},
     },
     .Tags = {
         {"DESCRIPTID", "descriptid", 0},
     }},
    // 22.
    {.Name = "exams", .Location = kCourseFolder, .KeyName = "exam_id", .NameField = "name",
     .Fields = {
         {"exam_id", 'C', 7},
         {"user_id", 'C', 7},
         {"unit_id", 'C', 7},
         {"date", 'D', 8},
         {"name", 'C', 50},
         {"blockview", 'N', 1},
         {"print_id", 'C', 7},
     },
     .Tags = {
         {"EXAM_ID", "exam_id", 0},
         {"USER_ID", "user_id", 0},
         {"DATE", "date", 0},
         {"UNIT_ID", "unit_id", 0},
         {"USERUNITID", "user_id+unit_id", 25},
         {"PRINT_ID", "print_id", 0},
         {"Name", "name", 0},
         {"NAME_DATE", "name+DTOC(date,1)", 25},
     }},
    // 23.
    {.Name = "examques", .Location = kCourseFolder, .KeyName = "exam_q_id",
     .Fields = {
         {"exam_q_id", 'C', 7},
         {"exam_id", 'C', 7},
         {"quest_id", 'C', 7},
         {"quest_num", 'C', 3},
         {"ansorder", 'C', 7},
         {"ansopt", 'C', 7},
         {"version", 'N', 4},
     },
     .Tags = {
         {"EXAM_ID", "exam_id", 0},
         {"EXAM_QUEST", "exam_id+quest_num", 0},
         {"EXAM_Q_ID", "exam_q_id", 0},
         {"QUEST_ID", "quest_id", 0},
         {"QUEST_NUM", "quest_num", 0},
         {"ANSORDER", "ansorder", 0},
         {"ANSOPT", "ansopt", 0},
         {"EXAMVERQ", "exam_id+STR(version,2,0)+quest_num", 0},
     }},
    // 24.
    {.Name = "exiles", .Location = kCourseFolder,
     .Fields = {
         {"exile_id", 'C', 7},
         {"user_id", 'C', 7},
         {"quest_id", 'C', 7},
     },
     .Tags = {
         {"EXILE_ID", "exile_id", 0},
         {"USER_ID", "user_id", 0},
         {"QUEST_ID", "quest_id", 0},
         {"USER_QUEST", "user_id+quest_id", 0},
     }},
    // 25.
    {.Name = "mathanswers", .Location = kCourseFolder, .SkipChecks = true,
     .Fields = {
         {"session_id", 'C', 7},
         {"answer1", 'M', 4},
         {"answer2", 'M', 4},
         {"answer3", 'M', 4},
         {"answer4", 'M', 4},
         {"answer5", 'M', 4},
         {"correctans", 'N', 1},
         {"order", 'N', 2},
         {"player", 'N', 1},
         {"solution", 'M', 10},
     },
     .Tags = {
         {"SESSION_ID", "session_id", 0},
         {"Order", "order", 0},
         {"SESQUEST", "session_id+STR(order,2)", 0},
     }},
    // 26.
    {.Name = "mathtemplates", .Location = kCourseFolder, .SkipChecks = true,
     .Fields = {
         {"templateid", 'C', 7},
         {"name", 'C', 254},
         {"order", 'C', 7},
         {"node_id", 'C', 7},
         {"blob", 'M', 4},
         {"levels", 'C', 7},
         {"flags", 'C', 254},
         {"group_id", 'C', 7},
     },
     .Tags = {
         {"MORDER", "order", 0},
         {"NODEID", "node_id", 0},
         {"TEMPLATEID", "templateid", 0},
         {"GROUPID", "group_id", 0},
     }},
    // 27.
    {.Name = "printopt", .Location = kCourseFolder, .KeyName = "print_id", .NameField = "descript",
     .Fields = {
         {"print_id", 'C', 7},
         {"user_id", 'C', 7},
         {"descript", 'C', 64},
         {"default", 'N', 1},
         {"xml", 'M', 10},
     },
     .Tags = {
         {"Default", "default", 0},
         {"DESCRIPT", "descript", 0},
         {"PRINT_ID", "print_id", 0},
         {"USER_ID", "user_id", 0},
     }},
    // 28.
    {.Name = "quests", .Location = kCourseFolder, .KeyName = "quest_id",
     .Fields = {
         {"quest_id", 'C', 7},
         {"subtopicid", 'C', 7},
         {"difficulty", 'N', 1},
         {"user_id", 'C', 7},
         {"descriptid", 'C', 7},
         {"table_id", 'C', 7},
         {"question", 'M', 10},
         {"exam_id", 'C', 7},
         {"essay", 'N', 1},
         {"answer1", 'M', 10},
         {"answer2", 'M', 10},
         {"answer3", 'M', 10},
         {"answer4", 'M', 10},
         {"answer5", 'M', 10},
         {"answer1pct", 'C', 7},
         {"answer2pct", 'C', 7},
         {"answer3pct", 'C', 7},
         {"answer4pct", 'C', 7},
         {"answer5pct", 'C', 7},
         {"correctans", 'N', 1},
         {"blockview", 'N', 1},
     },
     .Tags = {
         {"DIFFICULTY", "difficulty", 0},
         {"QUEST_ID", "quest_id", 0},
         {"SUBTOPICID", "subtopicid", 0},
         {"USER_ID", "user_id", 0},
         {"ESSAY", "essay", 0},
         {"TABLE_ID", "table_id", 0},
         {"DESCRIPTID", "descriptid", 0},
     }},
    // 29.
    {.Name = "questype", .Location = kCourseFolder, .KeyName = "quest_id",
     .Fields = {
         {"quest_id", 'C', 7},
         {"type", 'N', 2},
         {"media_type", 'N', 2},
         {"taxonomy", 'N', 2},
     },
     .Tags = {
         {"QUEST_ID", "quest_id", 0},
         {"TYPE", "type", 0},
         {"TAXONOMY", "taxonomy", 0},
     }},
    // 30.
    {.Name = "racesettings", .Location = kCourseFolder, .SkipChecks = true,
     .Fields = {
         {"templateid", 'C', 7},
         {"node_id", 'C', 7},
         {"data", 'M', 4},
     },
     .Tags = {
         {"TEMPLATEID", "templateid", 0},
         {"NODEID", "node_id", 0},
     }},
    // 31.
    {.Name = "sessions", .Location = kCourseFolder, .KeyName = "session_id", .NameField = "name",
     .Fields = {
         {"session_id", 'C', 7},
         {"name", 'C', 50},
         {"datetime", 'C', 12},
         {"area", 'N', 4},
         {"course", 'N', 4},
         {"type", 'N', 4},
     },
     .Tags = {
         {"SESSION_ID", "session_id", 0},
         {"COURSE", "course", 0},
         {"Name", "name", 0},
         {"DATETIME", "datetime", 0},
         {"TYPE", "type", 0},
         {"AREA", "area", 0},
     }},
    // 32.
    {.Name = "sesquests", .Location = kCourseFolder, .KeyName = "sesques_id", .ShortName = "sesquest",
     .Fields = {
         {"session_id", 'C', 7},
         {"quest_id", 'C', 7},
         {"answ_order", 'C', 5},
         {"sesques_id", 'C', 7},
         {"version", 'N', 4},
         {"order", 'N', 4},
     },
     .Tags = {
         {"SESSION_ID", "session_id", 0},
         {"SESQUES_ID", "sesques_id", 0},
         {"QUEST_ID", "quest_id", 0},
         {"SESVERQUEST", "session_id+STR(version,2,0)+STR(order,3,0)", 0},
     }},
    // 33.
    {.Name = "sesresults", .Location = kCourseFolder, .KeyName = "sesquesstu", .ShortName = "sesresul",
     .Fields = {
         {"student_id", 'C', 7},
         {"answer", 'C', 1},
         {"sesques_id", 'C', 7},
         {"time", 'N', 20},
     },
     .Tags = {
         {"STUDENT_ID", "student_id", 0},
         {"SESQUES_ID", "sesques_id", 0},
         {"SESQUESSTU", "sesques_id+student_id", 0},
     }},
    // 34.
    {.Name = "standard", .Location = kCourseFolder, .KeyName = "standardid", .NameField = "descript", .ExtraField = "node_id",
     .Fields = {
         {"tree_id", 'N', 8},
         {"node_id", 'N', 8},
         {"parent_id", 'N', 8},
         {"order", 'N', 4},
         {"descript", 'C', 254},
     },
     .Tags = {
         {"TREE_ID", "tree_id", 0},
         {"NODE_ID", "node_id", 0},
         {"STANDARDID", "STR(tree_id,3,0)+STR(node_id,7,0)", 15},
         {"PARENT_ID", "parent_id", 0},
         {"TREEPRNTID", "STR(tree_id,3,0)+STR(parent_id,7,0)+STR(order,3,0)", 0},
     }},
    // 35.
    {.Name = "StanQues", .Location = kCourseFolder, .KeyName = "stanquesid", .ExtraField = "quest_id",
     .Fields = {
         {"tree_id", 'N', 8},
         {"node_id", 'N', 8},
         {"quest_id", 'N', 8},
     },
     .Tags = {
         {"QUEST_ID", "quest_id", 0},
         {"TREE_ID", "tree_id", 0},
         {"NODE_ID", "node_id", 0},
         {"STANDARDID", "STR(tree_id,3,0)+STR(node_id,7,0)", 0},
         {"TREEQUESID", "STR(tree_id,3,0)+STR(quest_id,7,0)", 0},
         {"STANQUESID", "STR(tree_id,3,0)+STR(node_id,7,0)+STR(quest_id,7,0)", 15},
     }},
    // 36.
    {.Name = "students", .Location = kCourseFolder, .KeyName = "student_id", .NameField = "student_num",
     .Fields = {
         {"student_id", 'C', 7},
         {"class_id", 'C', 7},
         {"last_name", 'C', 16},
         {"first_name", 'C', 16},
         {"studen_num", 'C', 32},
         {"remote_num", 'N', 4},
         {"password", 'C', 254},
     },
     .Tags = {
         {"CLASS_ID", "class_id", 0},
         {"STUDENT_ID", "student_id", 0},
         {"REMOTE_NUM", "remote_num", 0},
         {"STUDEN_NUM", "studen_num", 0},
     }},
    // 37.
    {.Name = "templates", .Location = kCourseFolder, .KeyName = "templateid", .NameField = "name",
     .Fields = {
         {"templateid", 'C', 7},
         {"name", 'C', 254},
         {"area_id", 'C', 7},
         {"course_id", 'C', 7},
         {"user_id", 'C', 7},
         {"blob", 'M', 4},
         {"comment", 'C', 254},
     },
     .Tags = {
         {"AREA_ID", "area_id", 0},
         {"COURSE_ID", "course_id", 0},
         {"USER_ID", "user_id", 0},
         {"TEMPLATEID", "templateid", 0},
         {"USERCOURSE", "user_id+course_id", 0},
     }},
  };
  // clang-format on
  return kTables;
}

}  // namespace veldiag::schema
