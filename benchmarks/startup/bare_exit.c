/* The smallest program there is: it starts and exits. The second-start timing script measures
 * a second start of the application, which ends as soon as it has handed over, against it. */
int main(void) {
  return 0;
}
