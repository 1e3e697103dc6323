// The database server program: runs MariaDB's server with DBServer/my.ini.
int main() { return 0; }
