// Placeholder until the host front end lands.
int main() { return 1; }
