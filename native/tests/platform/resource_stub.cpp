// A GUI-subsystem program that carries the application's Windows resources, built exactly as the
// application is, so the tests can read them back without the whole application.
int main() {
    return 0;
}
