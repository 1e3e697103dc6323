#pragma once

// The disk space a database takes at the server's first start on its folder:
// the data files of the reserved size, and the files the server makes beside
// them.

// The megabytes of the server's own files at a first start, by
// DBServer/my.ini: the redo log (innodb_log_file_size, or the server's
// default of 96 MB), the temporary tablespace (innodb_temp_data_file_path, or
// 12 MB) and 1 MB for its small files (Aria's log, the DDL log, ...).
int ServerOwnFilesMB();

// The free megabytes a first start on a database of `sizeMB` needs: sizeMB
// and ServerOwnFilesMB(), at most the largest int.
int SpaceNeededMB(int sizeMB);
