#ifndef QV715_DRIVER_ABOUT_SCREEN_H
#define QV715_DRIVER_ABOUT_SCREEN_H

// Shows the about box, waits for one key, clears the screen.
void interrogacao1();

#endif
